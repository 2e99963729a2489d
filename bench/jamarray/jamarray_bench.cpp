// SPDX-License-Identifier: Apache-2.0
// ACA encode and decode against zlib deflate (level 6) and inflate on the same fuse-array-like
// bytes. Prints throughput, the ratio ACA/zlib per case, and how encode time grows with size.
#include "orvanto/support/support.h"

#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <tuple>
#include <utility>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Unprogrammed fuses read 1: mostly 0xFF with a cleared bit every few dozen bytes.
Bytes Sparse(std::size_t n, std::mt19937& rng) {
    Bytes b(n, 0xFF);
    for (std::size_t i = rng() % 40; i < n; i += 1 + rng() % 80)
        b[i] &= static_cast<std::uint8_t>(~(1u << (rng() % 8)));
    return b;
}

// Many programmed fuses: each bit set with probability 0.7.
Bytes Dense(std::size_t n, std::mt19937& rng) {
    Bytes b(n);
    std::bernoulli_distribution bit(0.7);
    for (auto& x : b) {
        unsigned v = 0;
        for (int k = 0; k < 8; ++k) v |= static_cast<unsigned>(bit(rng)) << k;
        x = static_cast<std::uint8_t>(v);
    }
    return b;
}

Bytes Random(std::size_t n, std::mt19937& rng) {
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
}

// Rows of a fuse map that repeat with a few differences.
Bytes Periodic(std::size_t n, std::mt19937& rng) {
    Bytes row(97);
    for (auto& x : row) x = static_cast<std::uint8_t>(rng());
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = row[i % row.size()];
    for (std::size_t i = 0; i < n / 100; ++i) b[rng() % n] = static_cast<std::uint8_t>(rng());
    return b;
}

// Seconds per run of a and of b: the best of many short batches, the two taking turns so that
// other load on the machine falls on both alike.
std::pair<double, double> TimePair(const std::function<void()>& a, const std::function<void()>& b) {
    using Clock = std::chrono::steady_clock;
    auto batch = [](const std::function<void()>& run) {
        int reps = 0;
        auto start = Clock::now();
        double elapsed = 0;
        do {
            run();
            ++reps;
            elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        } while (elapsed < 0.01);
        return elapsed / reps;
    };
    double bestA = 1e9, bestB = 1e9;
    for (int round = 0; round < 21; ++round) {
        bestA = std::min(bestA, batch(a));
        bestB = std::min(bestB, batch(b));
    }
    return {bestA, bestB};
}

struct Figures {
    double acaEnc, zlibEnc, acaDec, zlibDec;  // seconds per run
    std::size_t acaSize, zlibSize;
};

Figures Measure(const Bytes& data) {
    Figures f{};
    Bytes stream(data.size() + data.size() / 4 + 64);
    Bytes z(compressBound(data.size()));
    long used = 0;
    uLongf zlen = 0;
    std::tie(f.acaEnc, f.zlibEnc) =
        TimePair([&] { used = AcaCompress(data.data(), data.size(), stream.data(), stream.size()); },
                 [&] {
                     zlen = z.size();
                     compress2(z.data(), &zlen, data.data(), data.size(), 6);
                 });
    if (used < 0) {
        std::fprintf(stderr, "ACA compression failed\n");
        std::exit(1);
    }
    f.acaSize = static_cast<std::size_t>(used);
    f.zlibSize = zlen;

    Bytes out(data.size());
    Bytes zout(data.size());
    std::tie(f.acaDec, f.zlibDec) = TimePair([&] { AcaDecompress(stream.data(), f.acaSize, out.data(), out.size()); },
                                             [&] {
                                                 uLongf outLen = zout.size();
                                                 uncompress(zout.data(), &outLen, z.data(), zlen);
                                             });
    if (out != data || zout != data) {
        std::fprintf(stderr, "round trip differs\n");
        std::exit(1);
    }
    return f;
}

double MBs(std::size_t bytes, double seconds) {
    return bytes / seconds / 1e6;
}

}  // namespace

int main() {
    struct Kind {
        const char* name;
        Bytes (*make)(std::size_t, std::mt19937&);
    } kinds[] = {{"sparse", Sparse}, {"dense", Dense}, {"random", Random}, {"periodic", Periodic}};
    const std::size_t sizes[] = {4 << 10, 100 << 10, 1 << 20};

    std::printf("%-9s %8s | %9s %9s %6s | %9s %9s %6s | %7s %7s\n", "data", "size", "aca enc", "zlib enc", "ratio",
                "aca dec", "inflate", "ratio", "aca %", "zlib %");
    std::printf("%-9s %8s | %9s %9s %6s | %9s %9s %6s | %7s %7s\n", "", "", "MB/s", "MB/s", "", "MB/s", "MB/s", "",
                "size", "size");
    bool targets = true;
    for (const Kind& kind : kinds) {
        double enc100k = 0, enc1m = 0;
        for (std::size_t size : sizes) {
            std::mt19937 rng(static_cast<unsigned>(size) ^ 0x5eed);
            Bytes data = kind.make(size, rng);
            Figures f = Measure(data);
            double encRatio = f.zlibEnc / f.acaEnc;  // throughput ACA / throughput zlib
            double decRatio = f.zlibDec / f.acaDec;
            std::printf("%-9s %7zuK | %9.1f %9.1f %5.2fx | %9.1f %9.1f %5.2fx | %6.1f%% %6.1f%%\n", kind.name,
                        size >> 10, MBs(size, f.acaEnc), MBs(size, f.zlibEnc), encRatio, MBs(size, f.acaDec),
                        MBs(size, f.zlibDec), decRatio, 100.0 * f.acaSize / size, 100.0 * f.zlibSize / size);
            targets = targets && encRatio >= 1.0 && decRatio >= 0.5;
            if (size == (100 << 10)) enc100k = f.acaEnc;
            if (size == (1 << 20)) enc1m = f.acaEnc;
        }
        double growth = enc1m / enc100k;
        std::printf("%-9s encode time 1 MiB / 100 KiB: %.2fx (linear: 10.24x, target <= 12x)\n", kind.name, growth);
        targets = targets && growth <= 12.0;
    }
    std::printf("targets (encode >= 1.0x zlib, decode >= 0.5x inflate, growth <= 12x): %s\n",
                targets ? "met" : "NOT met");
    return 0;
}
