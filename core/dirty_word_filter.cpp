/*
 * Builds a trie of keywords and finds or masks them in texts, tolerating gaps between keyword
 * characters. Keywords arrive as UTF-8, one by one or one per line, and enter the trie as they
 * stand, while a text being checked is normalised unit by unit through CharConverter::Convert.
 * TrieTree::Match tries start positions from left to right, and MatchAt walks the trie from each
 * and records hits in a result object that the next Match clears. Matching writes to that shared
 * result, so one filter must not check texts on two threads at once.
 */
#include "core/dirty_word_filter.h"

#include "core/text_units.h"

#include <stdexcept>

namespace Framework {

namespace {

// Non-empty lines of a text broken at LF, CR or CRLF.
std::vector<std::u16string_view> Lines(std::u16string_view text) {
    std::vector<std::u16string_view> lines;
    size_t start = 0;
    // Running one step past the end closes a last line that has no line break after it. CRLF
    // produces an empty piece between its two characters, which the length test drops.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == u'\n' || text[i] == u'\r') {
            if (i > start) lines.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return lines;
}

// The returned reference does not keep the asset alive; callers read its text within the same
// expression.
const engine::TextAsset& CheckedAsset(const engine::Ref<engine::TextAsset>& ta, const char* who) {
    if (!ta) throw std::invalid_argument(std::string("DirtyWordFilter.") + who + ": the text asset is missing");
    return *ta;
}

} // namespace

// ---- TrieNode ----

TrieNode* TrieNode::GetChild(char16_t key) const {
    if (TextUnits::IsUpper(key)) key = TextUnits::ToLower(key);
    const auto it = _children.find(key);
    return it == _children.end() ? nullptr : it->second.get();
}

TrieNode* TrieNode::GetOrCreateChild(char16_t key) {
    auto& slot = _children[key];
    if (!slot) slot = std::make_unique<TrieNode>();
    return slot.get();
}

// Keywords with a common prefix share nodes, so a node can end one keyword and still have
// children: after "ab" and "abc", the node for 'b' is a leaf with the child 'c'. Adding the same
// keyword twice changes nothing.
void TrieNode::AddKeyword(std::u16string_view keyword, int startIndex) {
    // Iterative, so that a very long keyword line cannot exhaust the stack.
    TrieNode* node = this;
    for (size_t i = static_cast<size_t>(startIndex); i < keyword.size(); ++i) {
        node->value = keyword[i];
        node->depth = static_cast<int>(i);
        if (i + 1 == keyword.size()) {
            node->isLeaf = true;
            break;
        }
        node = node->GetOrCreateChild(keyword[i + 1]);
    }
}

// ---- TrieMatchResult ----

void TrieMatchResult::Add(int startIndex, int length) {
    _startIndices.push_back(startIndex);
    _lengths.push_back(length);
}

void TrieMatchResult::Clear() {
    _startIndices.clear();
    _lengths.clear();
}

// ---- TrieTree ----

void TrieTree::AddKeyword(std::u16string_view keyword) {
    if (keyword.empty()) return;
    auto& root = _roots[keyword[0]];
    if (!root) root = std::make_unique<TrieNode>();
    root->AddKeyword(keyword, 0);
}

// Matches come out in ascending order and do not overlap, because the scan resumes after the end
// of a recorded match.
const TrieMatchResult& TrieTree::Match(std::u16string_view text) {
    _result.Clear();
    size_t i = 0;
    while (i < text.size()) {
        const auto it = _roots.find(CharConverter::Convert(text[i]));
        const int m = it == _roots.end() ? 0 : MatchAt(text, i, it->second.get());
        // A match of two or more units is skipped as a whole; a one-unit match is not.
        i += m >= 2 ? static_cast<size_t>(m) : 1;
    }
    return _result;
}

// Returns the length of the longest keyword hit along the path taken, or 0. With "abc" and the
// text "a-b-c", 'b' is found at k = 2 and 'c' again at k = 2, so lastEnd is 4 and the recorded
// length is 5, gaps included.
int TrieTree::MatchAt(std::u16string_view text, size_t start, TrieNode* root) {
    TrieNode* node = root;
    size_t j = start;
    bool found = false;
    size_t lastEnd = 0;
    const size_t n = text.size();
    while (j < n) {
        if (CharConverter::Convert(text[j]) != node->value) break;
        // A leaf with children is only a provisional end. If the longer keyword fails later,
        // lastEnd still holds the shorter one: "ab" and "abc" against "abx" give length 2.
        if (node->isLeaf) {
            found = true;
            lastEnd = j;
            if (node->ChildrenCount() == 0) break;
        }
        // The nearest position whose character continues some keyword wins; there is no backtracking.
        const size_t reach = fullMode ? n - 1 - j : static_cast<size_t>(MaxSkipNum > 0 ? MaxSkipNum : 0);
        TrieNode* next = nullptr;
        size_t k = 1;
        for (; k <= reach && j + k < n; ++k) {
            next = node->GetChild(CharConverter::Convert(text[j + k]));
            if (next) break;
        }
        if (!next) break;
        node = next;
        j += k;
    }
    if (!found) return 0;
    const int length = static_cast<int>(lastEnd - start + 1);
    _result.Add(static_cast<int>(start), length);
    return length;
}

// ---- CharConverter ----

char16_t CharConverter::Convert(char16_t c) {
    if (c == u'\u3000')
        c = u' ';
    else if (c >= u'\uFF01' && c <= u'\uFF5E')
        c = static_cast<char16_t>(c - 0xFEE0);
    if (c >= u'\u4E00' && c <= u'\u9FA5') {
        const auto it = _traditionalToSimplifiedMap.find(c);
        return it == _traditionalToSimplifiedMap.end() ? c : it->second;
    }
    return TextUnits::IsUpper(c) ? TextUnits::ToLower(c) : c;
}

void CharConverter::AddT2SChinese(std::string_view content) {
    const std::u16string text = TextUnits::ToUtf16(content);
    int lineNo = 0;
    for (std::u16string_view line : Lines(text)) {
        ++lineNo;
        // Both sides need at least one character, and the right side may not start with another
        // '='. Only the first unit of each side is stored. The line number in the message counts
        // non-empty lines, since blank ones were dropped before.
        const size_t eq = line.find(u'=');
        if (eq == 0 || eq == std::u16string_view::npos || eq + 1 >= line.size() || line[eq + 1] == u'=')
            throw std::invalid_argument("traditional-to-simplified table: line " + std::to_string(lineNo) +
                                        " is not \"traditional=simplified\": \"" +
                                        TextUnits::ToUtf8(line) + "\"");
        _traditionalToSimplifiedMap.try_emplace(line[0], line[eq + 1]);
    }
}

// ---- DirtyWordFilter ----

void DirtyWordFilter::AddT2SChinese(std::string_view content) { CharConverter::AddT2SChinese(content); }

void DirtyWordFilter::AddT2SChineseTextAsset(const engine::Ref<engine::TextAsset>& ta) {
    CharConverter::AddT2SChinese(CheckedAsset(ta, "AddT2SChineseTextAsset").text());
}

void DirtyWordFilter::AddContentTextAsset(const engine::Ref<engine::TextAsset>& ta) {
    AddContent(CheckedAsset(ta, "AddContentTextAsset").text());
}

void DirtyWordFilter::AddContent(std::string_view content) {
    const std::u16string text = TextUnits::ToUtf16(content);
    for (std::u16string_view line : Lines(text)) _trie.AddKeyword(line);
}

void DirtyWordFilter::AddKey(std::string_view word) { _trie.AddKeyword(TextUnits::ToUtf16(word)); }

bool DirtyWordFilter::CheckWithoutFilter(const std::optional<std::string>& word) {
    if (!word) return false;
    std::u16string text = TextUnits::ToUtf16(*word);
    // Without this, the two units of each such character would use up the allowed gap between
    // keyword characters.
    std::erase_if(text, TextUnits::IsSurrogate);
    return _trie.Match(text).IsMatch();
}

void DirtyWordFilter::Filter(const std::optional<std::string>& word, bool& isMatched,
                             std::optional<std::string>& resultStr) {
    isMatched = false;
    resultStr.reset();
    if (!word) return;
    std::u16string text = TextUnits::ToUtf16(*word);
    // Surrogates stay in the text here, because the match positions index straight into the string
    // that is masked and returned.
    const TrieMatchResult& result = _trie.Match(text);
    if (!result.IsMatch()) return;
    const auto& starts = result.GetMatchedStartIndices();
    const auto& lengths = result.GetMatchedLengths();
    // Masks the whole span, including the characters skipped between keyword characters: "a-b-c"
    // becomes five replacement characters.
    for (size_t m = 0; m < starts.size(); ++m)
        for (int k = 0; k < lengths[m]; ++k) text[static_cast<size_t>(starts[m] + k)] = ReplacementChar;
    resultStr = TextUnits::ToUtf8(text);
    isMatched = true;
}

} // namespace Framework
