// The data array DATA_IN: the device writes its fuse pattern into a scratch
// file, optionally compressed to ACA text, and the text is copied into the
// program behind the declaration.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "composer_strings.h"
#include "composer_util.h"
#include "device_access.h"
#include "orvanto/composer/composer.h"
#include "orvanto/support/support.h"

namespace {

const char* const kArrayFile = "jamarray.jam";
const char* const kAcaFile = "aca.jam";

}  // namespace

// Copies the whole of the scratch file at path into out. Returns 0 on success,
// 1 when the file cannot be opened, 2 on a read error.
static int CopyFile(const char* path, std::ostream& out)
{
    std::ifstream in(path, std::ios::in | std::ios::binary);
    if (!in.is_open())
        return 1;
    char buffer[1 << 16];
    while (in) {
        in.read(buffer, sizeof buffer);
        out.write(buffer, in.gcount());
    }
    return in.bad() ? 2 : 0;
}

int CJamComposer::DeclareDataArrays(int i)
{
    if (m_pDevice == nullptr) {
        m_nStopFlag = 1;
        return m_nStopFlag;
    }
    RuleLine();
    Line("'The DataArrays are declared here");
    const long long size = static_cast<long long>(device_access::AddrLength(*m_pDevice) -
                                                  device_access::PalAddrLocs(*m_pDevice)) *
                           device_access::DataLength(*m_pDevice);
    const std::string s = std::to_string(size);
    // Without an open program file the text has nowhere to go.
    std::ostringstream discard;
    std::ostream& out = m_file.is_open() ? static_cast<std::ostream&>(m_file) : discard;

    if (m_nCompress) {
        device_access::WriteDataArrayBinary(*m_pDevice, kArrayFile);
        if (ConvertArrayFile(ArrayDirection::Encode, "ACA", kArrayFile, kAcaFile) != 0) {
            Diagnostic(FormatString(composer_text::kFailedCompression, {std::to_string(i)}));
            m_nStopFlag = 1;
            return m_nStopFlag;
        }
        std::ifstream probe(kAcaFile);
        if (!probe.is_open()) {
            Diagnostic(std::string(composer_text::kCannotOpenFile) + kAcaFile);
            m_nStopFlag = 1;
            return m_nStopFlag;
        }
        probe.close();
        out << "BOOLEAN DATA_IN[" << s << "] = ACA ";
        if (CopyFile(kAcaFile, out) != 0) {
            Diagnostic(std::string(composer_text::kErrorReadingFile) + kAcaFile);
            m_nStopFlag = 1;
            return m_nStopFlag;
        }
        out << ";\n";
        std::remove(kArrayFile);
        std::remove(kAcaFile);
        return m_nStopFlag;
    }

    device_access::WriteJamArrayFile(*m_pDevice);
    std::ifstream probe(kArrayFile);
    if (!probe.is_open()) {
        Diagnostic(std::string(composer_text::kCannotOpenFile) + kArrayFile);
        m_nStopFlag = 1;
        return m_nStopFlag;
    }
    probe.close();
    out << "BOOLEAN DATA_IN[" << s << "] = BIN ";
    if (CopyFile(kArrayFile, out) != 0) {
        Diagnostic(std::string(composer_text::kErrorReadingFile) + kArrayFile);
        m_nStopFlag = 1;
        return m_nStopFlag;
    }
    std::remove(kArrayFile);
    return m_nStopFlag;
}
