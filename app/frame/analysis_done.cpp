/*
 * Turns the analysis thread's result code and listed count into what the main window shows: a
 * failure message, if any, and either the rows or a no-packets warning.
 */
#include "app/frame/analysis_done.h"

#include <cstdio>
#include <string>

namespace tenrec::frame {

std::optional<document::UserMessage> ResultFailureMessage(std::uint32_t result) {
    // A result is a failure only when a bit of kFailureBits is set, and this test comes before
    // both memory codes are checked.
    if ((result & kFailureBits) == 0) return std::nullopt;
    if (result == kMemoryFailure || result == kMemoryFailureAlt) {
        return document::UserMessage{"*** メモリ確保に失敗しました ***\n",
                                     document::MessageIcon::Error,
                                     document::MessageButtons::Ok,
                                     {}};
    }
    char code[16];
    // Prints the code in uppercase hex without leading zeros, after the literal "0x".
    std::snprintf(code, sizeof code, "%X", result);
    return document::UserMessage{std::string("不明なエラーが発生しました。  (0x") + code + ")",
                                 document::MessageIcon::Error,
                                 document::MessageButtons::Ok,
                                 {}};
}

AnalysisDoneOutcome DecideAnalysisDone(std::uint32_t result, std::uint32_t listedCount) {
    AnalysisDoneOutcome outcome;
    outcome.failure = ResultFailureMessage(result);
    // The rows depend only on the listed count, so a failed analysis that still listed packets
    // shows both its failure and its rows.
    outcome.showRows = listedCount != 0;
    if (!outcome.showRows) {
        outcome.noPackets = document::UserMessage{std::string(kNoValidPacketsText),
                                                  document::MessageIcon::Warning,
                                                  document::MessageButtons::Ok,
                                                  {}};
    }
    return outcome;
}

}  // namespace tenrec::frame
