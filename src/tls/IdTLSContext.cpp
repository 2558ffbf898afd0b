/*
 * Builds the texts of TLS errors. A stray plain-text line is wrapped in a message and also kept by
 * itself, and a certificate problem is turned into the sentence an administrator reads.
 */
#include "tls/IdTLSContext.h"

#include "core/IdResourceStrings.h"
#include "platform/Format.h"

// The base is built first, so the message is formatted before the move empties the parameter.
EIdTLSClearText::EIdTLSClearText(std::string clearText)
    : EIdTLSError(Format(RSTLSClearText, {clearText})),
      clearText_(std::move(clearText)) {}

std::string CertificateRefusalText(TIdCertificateProblem problem, const std::string& reason) {
    const char* said = nullptr;
    switch (problem) {
    case TIdCertificateProblem::NotTrusted: said = RSTLSCertificateNotTrusted; break;
    case TIdCertificateProblem::WrongName: said = RSTLSCertificateWrongName; break;
    case TIdCertificateProblem::NamesNoHost: said = RSTLSCertificateNamesNoHost; break;
    case TIdCertificateProblem::Expired: said = RSTLSCertificateExpired; break;
    case TIdCertificateProblem::NotYetValid: said = RSTLSCertificateNotYetValid; break;
    // Both leave said null, so the caller's reason is shown instead.
    case TIdCertificateProblem::FingerprintDiffers:
    case TIdCertificateProblem::Other: break;
    }
    return Format(RSTLSCertificateFailed, {said != nullptr ? std::string(said) : reason});
}
