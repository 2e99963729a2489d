// SPDX-License-Identifier: Apache-2.0
// The player's user-visible texts, kept together in jamplayer_strings.cpp.
// Texts with %1, %2 ... take their arguments through formatText().
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace jamplayer {

enum class Text {
    usage,
    usageHint,
    unknownOption,
    noFile,
    help,
    version,
    cannotReadFile,
    cannotOpenCable,
    cableRemedy,
    cannotCloseCable,
    stopped,
    stoppedVppUnknown,
    vppOffFailed,
    verbosePlaying,
    verboseEnded,
    warningPrefix,
    // lexer
    unterminatedString,
    nameTooLong,
    badCharacter,
    badLiteral,
    // parser
    expected,
    unexpected,
    unknownStatement,
    unknownState,
    unknownFormat,
    duplicateLabel,
    duplicateDeclaration,
    declarationInIf,
    loopInIf,
    nextWithoutFor,
    forWithoutNext,
    numberOutOfRange,
    sliceInExpression,
    missingLabelWarning,
    badStopState,
    tooDeep,
    // run time
    undeclared,
    notAnArray,
    isAnArray,
    indexOutOfRange,
    divisionByZero,
    sliceLengths,
    badArraySize,
    arrayTooLarge,
    missingLabel,
    returnWithoutCall,
    callTooDeep,
    nextNotActive,
    stepZero,
    badScanLength,
    dataTooShort,
    integerArrayInScan,
    unstableWait,
    negativeWait,
    unknownSignal,
    vectorWithoutVmap,
    badInitializer,
    dataExpandsTo,
    tooManyInitializers,
    stepLimit,
    cableFailure,
    negativePadding,
    // SVF
    svfCannot,
    svfCapturedValue,
    svfBranch,
    svfFailingExit,
    svfOneProgram,
    svfMissingFile,
    cannotWriteFile,
};

std::string_view text(Text id);
std::string formatText(Text id, std::initializer_list<std::string_view> args);

}  // namespace jamplayer
