#include "app/win32window/ChineseInput.h"

#include <imm.h>
#include <msctf.h>
#include <oleauto.h>
#include <wrl/client.h>

using Microsoft::WRL::ComPtr;

namespace {

constexpr LANGID SimplifiedChinese = 0x0804;
// ActivateProfile's flags, which mingw-w64's msctf.h lacks: for this
// process, whatever the thread's current input language.
constexpr DWORD ForProcess = 0x10000000;
constexpr DWORD DontCareCurrentInputLanguage = 0x00000004;

bool Contains(const std::wstring& text, const std::wstring& part) { return text.find(part) != std::wstring::npos; }

bool IsPinyin(std::wstring description) {
    for (wchar_t& c : description)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return Contains(description, L"拼音") || Contains(description, L"pinyin");
}

std::vector<TPinyinInput> ChineseLayouts() {
    std::vector<HKL> layouts(static_cast<size_t>(GetKeyboardLayoutList(0, nullptr)));
    layouts.resize(static_cast<size_t>(GetKeyboardLayoutList(static_cast<int>(layouts.size()), layouts.data())));
    std::vector<TPinyinInput> inputs;
    for (const HKL layout : layouts) {
        if (LOWORD(reinterpret_cast<UINT_PTR>(layout)) != SimplifiedChinese) continue;
        wchar_t description[256] = {};
        if (ImmGetDescriptionW(layout, description, 255) == 0) continue;
        TPinyinInput input{description};
        input.Layout = layout;
        inputs.push_back(std::move(input));
    }
    return inputs;
}

ComPtr<ITfInputProcessorProfileMgr> ProfileManager() {
    ComPtr<ITfInputProcessorProfileMgr> manager;
    CoCreateInstance(CLSID_TF_InputProcessorProfiles, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&manager));
    return manager;
}

std::wstring ProfileDescription(ITfInputProcessorProfileMgr& manager, const TF_INPUTPROCESSORPROFILE& profile) {
    ComPtr<ITfInputProcessorProfiles> profiles;
    BSTR description = nullptr;
    if (FAILED(manager.QueryInterface(IID_PPV_ARGS(&profiles))) ||
        FAILED(profiles->GetLanguageProfileDescription(profile.clsid, profile.langid, profile.guidProfile,
                                                       &description)) ||
        description == nullptr)
        return {};
    std::wstring text(description, SysStringLen(description));
    SysFreeString(description);
    return text;
}

std::vector<TPinyinInput> ChineseProfiles() {
    std::vector<TPinyinInput> inputs;
    const ComPtr<ITfInputProcessorProfileMgr> manager = ProfileManager();
    ComPtr<IEnumTfInputProcessorProfiles> profiles;
    if (!manager || FAILED(manager->EnumProfiles(SimplifiedChinese, &profiles)) || !profiles) return inputs;
    TF_INPUTPROCESSORPROFILE profile{};
    ULONG fetched = 0;
    while (profiles->Next(1, &profile, &fetched) == S_OK && fetched == 1) {
        if (profile.dwProfileType != TF_PROFILETYPE_INPUTPROCESSOR) continue;
        TPinyinInput input{ProfileDescription(*manager.Get(), profile)};
        input.Processor = profile.clsid;
        input.Profile = profile.guidProfile;
        if (!input.Description.empty()) inputs.push_back(std::move(input));
    }
    return inputs;
}

}   // namespace

std::optional<size_t> PreferredPinyin(std::span<const std::wstring> descriptions) {
    for (size_t i = 0; i < descriptions.size(); ++i)
        if (descriptions[i] == SogouPinyin || Contains(descriptions[i], L"搜狗拼音")) return i;
    for (size_t i = 0; i < descriptions.size(); ++i)
        if (IsPinyin(descriptions[i])) return i;
    return std::nullopt;
}

std::vector<TPinyinInput> InstalledChineseInputs() {
    std::vector<TPinyinInput> inputs = ChineseLayouts();
    for (TPinyinInput& profile : ChineseProfiles()) inputs.push_back(std::move(profile));
    return inputs;
}

TChineseInput TChineseInput::OfThisDesk() {
    std::vector<TPinyinInput> inputs = InstalledChineseInputs();
    std::vector<std::wstring> descriptions;
    for (const TPinyinInput& input : inputs) descriptions.push_back(input.Description);
    const std::optional<size_t> preferred = PreferredPinyin(descriptions);
    return TChineseInput(preferred ? std::optional<TPinyinInput>(inputs[*preferred]) : std::nullopt);
}

void TChineseInput::FieldFocused(HWND field, bool chinese) const {
    if (chinese && !pinyin_) return;
    if (chinese) Activate();
    const HIMC context = ImmGetContext(field);
    if (context == nullptr) return;
    ImmSetOpenStatus(context, chinese);
    if (chinese) {
        DWORD conversion = 0, sentence = 0;
        ImmGetConversionStatus(context, &conversion, &sentence);
        ImmSetConversionStatus(context, conversion | IME_CMODE_NATIVE, sentence);
    }
    ImmReleaseContext(field, context);
}

void TChineseInput::Activate() const {
    if (pinyin_->Layout != nullptr) {
        ActivateKeyboardLayout(pinyin_->Layout, 0);
        return;
    }
    if (const ComPtr<ITfInputProcessorProfileMgr> manager = ProfileManager())
        manager->ActivateProfile(TF_PROFILETYPE_INPUTPROCESSOR, SimplifiedChinese, pinyin_->Processor, pinyin_->Profile,
                                 nullptr, ForProcess | DontCareCurrentInputLanguage);
}
