#pragma once
// Sensitive-word filter: keywords in a character trie, matched against a text that is normalised unit by
// unit (full-width to half-width, upper to lower case, traditional to simplified Chinese), allowing a
// few other characters between two keyword characters so that "a-b-c" still hits "abc".
//
// The trie works on UTF-16 code units; DirtyWordFilter takes and returns UTF-8 texts. Match positions
// and lengths count code units.

#include "engine/asset.h"
#include "engine/object.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Framework {

class TrieNode {
public:
    bool isLeaf = false;
    int depth = 0;
    char16_t value = u' ';

    // An upper-case key is lowered before the lookup.
    TrieNode* GetChild(char16_t key) const;
    TrieNode* GetOrCreateChild(char16_t key);
    // Stores keyword[startIndex..] below this node; this node stands for keyword[startIndex].
    void AddKeyword(std::u16string_view keyword, int startIndex);
    size_t ChildrenCount() const { return _children.size(); }

private:
    std::unordered_map<char16_t, std::unique_ptr<TrieNode>> _children;
};

class TrieMatchResult {
public:
    bool IsMatch() const { return !_startIndices.empty(); }
    void Add(int startIndex, int length);
    const std::vector<int>& GetMatchedStartIndices() const { return _startIndices; }
    const std::vector<int>& GetMatchedLengths() const { return _lengths; }
    void Clear();

private:
    std::vector<int> _startIndices;
    std::vector<int> _lengths;
};

class TrieTree {
public:
    // When true, the next keyword character may lie anywhere in the rest of the text.
    bool fullMode = false;
    // Farthest position, from the current character, of the next keyword character (1 = adjacent).
    int MaxSkipNum = 3;

    // Stored as given, without normalisation; empty keywords are ignored.
    void AddKeyword(std::u16string_view keyword);
    // The result is reused: valid until the next Match on this tree.
    const TrieMatchResult& Match(std::u16string_view text);

private:
    int MatchAt(std::u16string_view text, size_t start, TrieNode* root);

    std::unordered_map<char16_t, std::unique_ptr<TrieNode>> _roots;
    TrieMatchResult _result;
};

// Character normalisation shared by every filter. The traditional-to-simplified table is process-wide
// and only grows.
class CharConverter {
public:
    CharConverter() = delete;

    static char16_t Convert(char16_t c);
    // One "traditional=simplified" pair per line; the first pair for a character wins. A malformed
    // line throws std::invalid_argument; the pairs of the lines before it stay.
    static void AddT2SChinese(std::string_view content);

private:
    static inline std::unordered_map<char16_t, char16_t> _traditionalToSimplifiedMap;
};

class DirtyWordFilter {
public:
    char16_t SplitStr = u'\n';
    char16_t ReplacementChar = u'*';

    static void AddT2SChinese(std::string_view content);
    // A missing or destroyed text asset throws std::invalid_argument.
    static void AddT2SChineseTextAsset(const engine::Ref<engine::TextAsset>& ta);
    // Every non-empty line (split at LF, CR or CRLF) becomes a keyword, spaces included.
    void AddContent(std::string_view content);
    void AddContentTextAsset(const engine::Ref<engine::TextAsset>& ta);
    void AddKey(std::string_view word);
    // Characters outside the Basic Multilingual Plane are removed before matching.
    bool CheckWithoutFilter(const std::optional<std::string>& word);
    // Masks every match; without one, isMatched is false and resultStr is none.
    void Filter(const std::optional<std::string>& word, bool& isMatched,
                std::optional<std::string>& resultStr);

private:
    TrieTree _trie;
};

} // namespace Framework
