// SPDX-License-Identifier: Apache-2.0
// The operations of a run, one per phase; each works every taking-part device of the chain at
// once and starts and ends at Select-DR-Scan. Results: 0 carry on, 1 no device is left to
// carry on with. A stop request ends a walk early with Session::stopped set.
#pragma once

#include "session.h"

namespace plessor {

// Phase numbers, in run order.
enum Phase : int {
    kBoardScan = 1,
    kVerifySecurity,
    kReadCounter,
    kBackground,
    kErase,
    kBlankVerify,
    kPattern,
    kProgramCounter,
    kVerifyRead,
    kSecurityBit,
    kUserId,
    kPowerOnReset,
};

// Sets every record's state for the phase (its instruction, or 15 when it sits out); returns
// the number of devices that take part.
int SelectDevices(Session& s, Phase phase);

// Records reset, work arrays sized, VPP on, 10 ms, TAP reset.
void InitChain(Session& s);
int BoardScan(Session& s);
int VerifySecurityBit(Session& s, int expected);
int ReadCounters(Session& s, bool check_mode);
void BackgroundProgramming(Session& s);
void Erase(Session& s);
int BlankVerify(Session& s);
int PatternProgramming(Session& s);
int ProgramCounters(Session& s);
int VerifyRead(Session& s);
int ProgramSecurityBit(Session& s);
void ReadUserIds(Session& s);
void PowerOnReset(Session& s);
// BYPASS into every device, TAP reset, VPP off, queued commands played.
void EndOfRun(Session& s);

// Whether a silicon ID takes the new programming algorithm.
bool NewAlgorithmId(int silicon_id);

}  // namespace plessor
