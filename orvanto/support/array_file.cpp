// SPDX-License-Identifier: Apache-2.0
// ConvertArrayFile and the stream forms of the encoders and decoders.
#include "array_codec.h"
#include "orvanto/support/support.h"
#include "support_strings.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

using namespace array_codec;

namespace {

bool WriteText(const std::string& text, std::FILE* stream) {
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

using TextEncoder = void (*)(const std::uint8_t*, std::size_t, std::string&);

bool EncodeToStream(TextEncoder encode, const std::uint8_t* data, std::size_t length, std::FILE* stream) {
    std::string text;
    encode(data, length, text);
    return WriteText(text, stream);
}

bool Report(const std::string& error) {
    std::fputs(error.c_str(), stderr);
    return false;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// An output file written beside its target and renamed over it on Commit, so a failure never
// leaves a partial file where a good one was. Without Commit the temporary file is removed.
class AtomicOutput {
public:
    explicit AtomicOutput(std::string target) : m_target(std::move(target)) {}
    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;
    ~AtomicOutput() {
        m_file.reset();
        if (!m_temp.empty()) ::unlink(m_temp.c_str());
    }

    bool Open() {
        static std::atomic<unsigned> counter{0};
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string temp = m_target + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
            int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) {
                if (errno == EEXIST) continue;
                return false;
            }
            m_temp = temp;
            m_file.reset(::fdopen(fd, "wb"));
            if (!m_file) {
                ::close(fd);
                return false;
            }
            return true;
        }
        return false;
    }
    std::FILE* Stream() const { return m_file.get(); }

    bool Commit() {
        std::FILE* f = m_file.release();
        bool ok = std::fflush(f) == 0 && !std::ferror(f);
        ok = std::fclose(f) == 0 && ok;
        if (!ok || ::rename(m_temp.c_str(), m_target.c_str()) != 0) return false;
        m_temp.clear();
        return true;
    }

private:
    std::string m_target;
    std::string m_temp;
    FilePtr m_file;
};

}  // namespace

bool EncodeBin(const std::uint8_t* data, std::size_t length, std::FILE* stream) {
    return EncodeToStream(EncodeBinText, data, length, stream);
}

bool EncodeHex(const std::uint8_t* data, std::size_t length, std::FILE* stream) {
    return EncodeToStream(EncodeHexText, data, length, stream);
}

bool EncodeRlc(const std::uint8_t* data, std::size_t length, std::FILE* stream) {
    return EncodeToStream(EncodeRlcText, data, length, stream);
}

bool EncodeAca(const std::uint8_t* data, std::size_t length, std::FILE* stream) {
    std::string text;
    std::string error;
    if (!EncodeAcaText(data, length, text, error)) return Report(error);
    return WriteText(text, stream);
}

static std::string_view AsText(const std::uint8_t* data, std::size_t length) {
    return std::string_view(reinterpret_cast<const char*>(data), length);
}

bool DecodeBin(const std::uint8_t* data, std::size_t length, std::FILE* stream) {
    FileSink sink(stream);
    DecodeBinText(AsText(data, length), sink);
    return !std::ferror(stream);
}

bool DecodeHex(const std::uint8_t* data, std::size_t length, std::FILE* stream) {
    FileSink sink(stream);
    DecodeHexText(AsText(data, length), sink);
    return !std::ferror(stream);
}

bool DecodeRlc(const std::uint8_t* data, std::size_t length, std::FILE* stream) {
    FileSink sink(stream);
    std::string error;
    if (!DecodeRlcText(AsText(data, length), sink, error)) return Report(error);
    return !std::ferror(stream);
}

bool DecodeAca(const std::uint8_t* data, std::size_t length, std::FILE* stream) {
    FileSink sink(stream);
    std::string error;
    if (!DecodeAcaText(AsText(data, length), sink, error)) return Report(error);
    return !std::ferror(stream);
}

int ConvertArrayFile(ArrayDirection direction, const char* option, const char* inputPath, const char* outputPath) {
    using Coder = bool (*)(const std::uint8_t*, std::size_t, std::FILE*);
    static constexpr Coder kEncoders[] = {EncodeBin, EncodeHex, EncodeRlc, EncodeAca};
    static constexpr Coder kDecoders[] = {DecodeBin, DecodeHex, DecodeRlc, DecodeAca};

    ArrayFormat format;
    if (option == nullptr || !ParseArrayFormat(option, format)) {
        std::fprintf(stderr, support_strings::kUnknownFormatOption, option ? option : "");
        return 1;
    }
    if (inputPath == nullptr) inputPath = "";
    struct stat st {};
    if (::stat(inputPath, &st) != 0) {
        std::fprintf(stderr, support_strings::kCannotOpenFile, inputPath);
        return 1;
    }
    const std::size_t length = static_cast<std::size_t>(st.st_size);
    std::unique_ptr<std::uint8_t[]> data(new (std::nothrow) std::uint8_t[length == 0 ? 1 : length]);
    if (!data) {
        std::fprintf(stderr, support_strings::kCannotAllocate, static_cast<int>(length / 1024));
        return 1;
    }
    {
        FilePtr in(std::fopen(inputPath, "rb"));
        if (!in) {
            std::fprintf(stderr, support_strings::kCannotOpenFile, inputPath);
            return 1;
        }
        if (std::fread(data.get(), 1, length, in.get()) != length) {
            std::fprintf(stderr, support_strings::kErrorReadingFile, inputPath);
            return 1;
        }
    }

    const Coder coder = (direction == ArrayDirection::Encode ? kEncoders : kDecoders)[static_cast<int>(format)];
    if (outputPath == nullptr) {
        if (!coder(data.get(), length, stdout)) return 1;
        if (std::fflush(stdout) != 0) {
            std::fprintf(stderr, support_strings::kErrorWritingFile, "(standard output)");
            return 1;
        }
        return 0;
    }
    AtomicOutput out(outputPath);
    if (!out.Open()) {
        std::fprintf(stderr, support_strings::kCannotOpenFile, outputPath);
        return 1;
    }
    if (!coder(data.get(), length, out.Stream())) return 1;
    if (!out.Commit()) {
        std::fprintf(stderr, support_strings::kErrorWritingFile, outputPath);
        return 1;
    }
    return 0;
}
