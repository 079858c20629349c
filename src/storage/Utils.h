#pragma once
// The scripts' utility operations. For now: the forbidden-word filter.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/text/WordFilter.h"

namespace game {

class Utils {
public:
    // The forbidden words in file order; absent until the first load.
    static std::optional<std::vector<std::string>> s_MaskWord;

    // Loads "MaskWord.txt" once (a missing file leaves the list empty; it is not read again).
    static void MaskWordInit();
    // The text with each forbidden word replaced by asterisks (one per UTF-16 unit).
    static std::string MaskWordProcess(const std::string& text);
    // True when the text contains no forbidden word.
    static bool MaskWordCheck(const std::string& text);
    // Forgets the list (tests; a new process).
    static void MaskWordReset();

private:
    static std::unique_ptr<WordFilter> filter_;
};

}  // namespace game
