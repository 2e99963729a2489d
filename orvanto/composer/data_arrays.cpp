// SPDX-License-Identifier: Apache-2.0
// The data array DATA_IN: the device writes its fuse pattern as BIN rows into
// the program, or, compressed, into a scratch file that the encoder turns into
// ACA text which is copied behind the declaration.
#include <algorithm>
#include <cstdio>
#include <span>

#include "composer_strings.h"
#include "composer_util.h"
#include "device_access.h"
#include "jam_writer.h"
#include "orvanto/support/support.h"

namespace {

const char* const kArrayFile = "jamarray.jam";
const char* const kAcaFile = "aca.jam";

}  // namespace

void CJamWriter::DeclareDataArrays(int i) {
    if (m_bStopped) return;
    if (m_pDevice == nullptr) {
        InternalError();
        return;
    }
    RuleLine();
    Line("'The DataArrays are declared here");
    const long long size =
        static_cast<long long>(device_access::AddrLength(*m_pDevice) - device_access::PalAddrLocs(*m_pDevice)) *
        device_access::DataLength(*m_pDevice);
    const std::string s = std::to_string(size);

    if (m_options.compression == Compression::aca) {
        // The packed bits go to the run's scratch file, the encoder's ACA text to the next, each
        // written in one go; the text joins the program from memory. Rows that share a device
        // share its text, encoded (and its scratch files written) once.
        auto known = std::find_if(m_acaTexts.begin(), m_acaTexts.end(),
                                  [this](const auto& entry) { return entry.first == m_pDevice; });
        if (known == m_acaTexts.end()) {
            std::string packed;
            std::string text;
            std::string error;
            const bool packedOk = EnsureScratch() && device_access::PackDataArray(*m_pDevice, packed) &&
                                  WriteWholeFile(m_pScratch->File(kArrayFile), packed);
            const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(packed.data()),
                                                      packed.size());
            if (!packedOk || !EncodeArrayText(ArrayFormat::Aca, bytes, text, error)) {
                Fail(FormatString(composer_text::kFailedCompression, {std::to_string(i + 1)}));
                return;
            }
            if (!WriteWholeFile(m_pScratch->File(kAcaFile), text)) {
                Fail(std::string(composer_text::kCannotOpenFile) + kAcaFile);
                return;
            }
            // Removed at once: a scratch file written over again would be written back early.
            std::remove(m_pScratch->File(kArrayFile).c_str());
            std::remove(m_pScratch->File(kAcaFile).c_str());
            m_acaTexts.emplace_back(m_pDevice, std::move(text));
            known = m_acaTexts.end() - 1;
        }
        const std::string& text = known->second;
        if (IsWriting()) {
            Append("BOOLEAN DATA_IN[");
            Append(std::string_view(s));
            Append("] = ACA ");
            Append(std::string_view(text));
            Line(";");
        }
        return;
    }

    // The device writes the rows straight into the program: the same text it
    // would put in the scratch file, without the round trip through the disk.
    if (!device_access::HasBitArray(*m_pDevice)) {
        // No bit array: the scratch file would never have been written.
        Fail(std::string(composer_text::kCannotOpenFile) + kArrayFile);
        return;
    }
    // The rows join the program text, which goes to the file in large writes; a failed write
    // shows in the stream's state when the file is closed.
    if (IsWriting()) {
        Append("BOOLEAN DATA_IN[");
        Append(std::string_view(s));
        Append("] = BIN ");
        const std::size_t size = device_access::DataArrayTextSize(*m_pDevice);
        char* const start = TextSpace(size);
        m_nTextSize += static_cast<std::size_t>(device_access::PutDataArray(*m_pDevice, start) - start);
        if (m_nTextSize >= kTextFlushSize) FlushText();
    }
}
