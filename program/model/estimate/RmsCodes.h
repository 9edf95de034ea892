#pragma once
// Input codes as a file being read gives them. A large estimate repeats a few thousand codes
// over tens of thousands of rows: each text is parsed once per kind, and every row and cached
// input of that code shares the one string.
#include <Q7CUnits.h>

#include <memory>

class TRmsCodeReader {
public:
    TRmsCodeReader();
    ~TRmsCodeReader();
    TRmsCodeReader(const TRmsCodeReader&) = delete;
    TRmsCodeReader& operator=(const TRmsCodeReader&) = delete;

    // ParseNakCodeOfKind(kind, text, code) of the text of a raw attribute value (entities
    // unexpanded; null: an absent attribute), with its exceptions.
    void Parse(int kind, const char* raw, TRmsCode& code);
    // The same when the text is not blank (QString::trimmed() empty); false, the code left as
    // it was, when it is.
    bool ParseUnlessBlank(int kind, const char* raw, TRmsCode& code);

    // The reader of the file being read on this thread; none outside a reading.
    static TRmsCodeReader* Current();

    // Makes a reader the current one of this thread for its lifetime.
    class Scope {
    public:
        Scope();
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::unique_ptr<TRmsCodeReader> m_reader;
        TRmsCodeReader* m_previous;
    };

    // Parse and ParseUnlessBlank through the current reader, or directly without one.
    static void ParseCode(int kind, const char* raw, TRmsCode& code);
    static bool ParseCodeUnlessBlank(int kind, const char* raw, TRmsCode& code);

private:
    struct Entry;
    Entry& entryOf(int kind, const char* raw);
    void parseInto(Entry& entry, int kind, const char* raw, TRmsCode& code);

    struct Table;
    std::unique_ptr<Table> m_table;
};
