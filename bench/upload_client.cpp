// Ours uploading one file to a server on 127.0.0.1, as a process of its own,
// so that the upload benchmark measures it exactly as it measures curl (the
// whole process's user + system time):
//   upload_client PORT USER PASSWORD active|passive direct|copied FILE NAME [CAFILE]
// copied: the file read through this process block by block, the path of
// every stream that is not a file. CAFILE: explicit TLS, trusting it.
// Exits 1, saying why on stderr, when the upload fails.
#include <cstdio>
#include <stdexcept>
#include <string>

#include "ftp/IdFTP.h"
#include "platform/Streams.h"

namespace {

// A file the upload cannot hand to the system.
class CopiedFile : public TStream {
public:
    explicit CopiedFile(const std::string& path) : file_(path, TFileMode::ReadShareAll) {}
    std::int32_t Read(void* buffer, std::int32_t count) override { return file_.Read(buffer, count); }
    std::int32_t Write(const void*, std::int32_t) override { throw std::logic_error("read only"); }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override { return file_.Seek(offset, origin); }
    void SetSize(std::int64_t) override { throw std::logic_error("read only"); }

private:
    TFileStream file_;
};

void Upload(char** argv, bool tls) {
    const std::string mode = argv[4];
    const std::string sending = argv[5];
    if ((mode != "active" && mode != "passive") || (sending != "direct" && sending != "copied"))
        throw std::invalid_argument("mode must be active or passive, sending direct or copied");
    TIdFTP ftp(nullptr);
    ftp.SetHost("127.0.0.1");
    ftp.SetPort(std::stoi(argv[1]));
    ftp.Username = argv[2];
    ftp.Password = argv[3];
    ftp.Passive = mode == "passive";
    ftp.UseTLS = tls;
    if (tls) ftp.TLSOptions.CAFile = argv[8];
    ftp.ConnectAndSignIn();
    if (sending == "direct") {
        ftp.StoreFile(argv[6], argv[7], false);
    } else {
        CopiedFile copied(argv[6]);
        ftp.StoreStream(copied, argv[7], false);
    }
    ftp.CloseConnection();
}

}   // namespace

int main(int argc, char** argv) {
    if (argc != 8 && argc != 9) {
        std::fprintf(stderr,
                     "usage: upload_client PORT USER PASSWORD active|passive direct|copied FILE NAME [CAFILE]\n");
        return 2;
    }
    try {
        Upload(argv, argc == 9);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "upload_client: %s\n", error.what());
        return 1;
    }
    return 0;
}
