// Pronunciation dictionary: one plain text file per dictionary name in a directory
// the program names. Each line is a word (blanks allowed), a tab and one
// pronunciation; a word on several lines has several variations, in file order.
// Empty lines and lines that begin with "#" are skipped; words match without
// regard to ASCII case.
#ifndef TQ_DICT_H
#define TQ_DICT_H

#include <string>

class DICT {
public:
    DICT();
    ~DICT();
    DICT(const DICT&) = delete;
    DICT& operator=(const DICT&) = delete;

    // 0 when the dictionary of that name can be loaded, -1 when not. Callers test
    // the result against 0: zero means available.
    static int IsLanguageAvailable(const char* name);
    // 0 when loaded; -1 when it cannot be (the object then holds no dictionary).
    int LoadDictionary(const char* name);
    // Prepares the variations of one word in `variations`; returns their number.
    int CreateList(const char* word);
    int NumberOfVariations() const;

    // The folder that holds "<name>.dict" files, for the whole process. Until it
    // is set no dictionary is available. A name is only ever a plain file name
    // (letters, digits, "_" and "-"), so it cannot lead outside the folder.
    static void SetDictionaryDirectory(const char* directory);
    static std::string DictionaryDirectory();

    // First member: the NUL-terminated variations that the last CreateList
    // prepared, indexes 0 to NumberOfVariations() - 1, followed by a null entry.
    // Owned by the object; valid until the next CreateList or LoadDictionary.
    char** variations;

private:
    struct Impl;
    Impl* impl_;
};

#endif
