#pragma once
// The measurement-formula calculator: evaluates the calculation lines of a node's calculation
// text (statements with variables, a few functions and number patterns), writes each
// statement's value beside its line and reports the first error by number, line and place.
#include <q7/numtext.h>

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

class TQ7CCalc {
public:
    TQ7CCalc();

    static constexpr int MaxIdents = 50;
    static constexpr int PredefinedIdents = 8;
    static constexpr int MaxNameLength = 10;

    // Given by the caller: the lines to evaluate and the result lines Calculate fills.
    const QStringList* Source = nullptr;
    QStringList* Results = nullptr;

    int32_t ErrorCode = 0;   // 0 none, -1 no calculation line, else 20..41
    int32_t ErrorLine = 0;   // source line being read when evaluation stopped
    int32_t ErrorPos = 0;    // position in that line just after the last token read
    double LastValue = 0;    // value of the last statement ended with ";" (as written)

    // The decimal separator of numbers read and of results written, and the thousands
    // separator of number patterns. The Polish desktop's by default.
    QChar DecimalSeparator;
    QChar ThousandSeparator;

    // Whether a line of Source is a calculation line: trimmed and followed by a blank, it
    // begins with the calculation mark. Calculate starts at the first such line.
    bool HasCalcLine() const;
    bool IsCalcLine(const QString& line) const;
    // The lines of a calculation text as its edit counts them: none in an empty text, and no
    // empty line after a final line break (with the blank mark of an empty setting that
    // would be a calculation line the user never wrote).
    static QStringList LinesOf(const QString& text);
    // Evaluates Source into Results; returns ErrorCode.
    int Calculate();
    // "[Obliczenia: błąd #<n> ] " followed by the error's description.
    static QString GetErrorText(int number);

    // The identifier table (1-based, as the error texts and callers count it).
    int IdentCount() const { return m_identCount; }
    QString IdentName(int index) const { return m_idents[size_t(index - 1)].Name; }
    double IdentValue(int index) const { return m_idents[size_t(index - 1)].Value; }

private:
    enum class Tok {
        End,          // end of the text
        EotMark,      // the character 26
        Number,
        TooLong,      // a number text longer than 20 characters
        Invalid,
        Variable,
        Function,
        NewName,
        Pattern,
        Semicolon,
        LParen,
        RParen,
        Star,
        Plus,
        Minus,
        Slash,
        Equals,
        Caret,
    };
    struct Token {
        Tok Kind = Tok::End;
        double Number = 0;
        int Ident = 0;
        QString Text;
        int Line = 0;
    };
    struct Ident {
        QString Name;
        double Value = 0;
        int Kind = 0;   // 0 variable, 1 function (Value is its code)
    };
    enum class Level { Top, Paren, Argument };

    QChar Mark() const;
    void ResetIdents();
    int FindIdent(const QString& name) const;
    int AddVariable(const QString& name);

    // Reading.
    void LoadLine(int index, int start);
    void NextChar();
    Token NextToken();
    Token ReadToken();
    void ReadNumber(Token& t);
    void ReadName(Token& t);
    void ScanPattern(Token& t);
    bool IsNameChar(QChar c) const;

    // Evaluation.
    void Statement();
    double Expression(Level level);
    double Term();
    double Power();
    double Primary();
    double CallFunction(int code, double x);
    [[noreturn]] void SetError(int number);
    void Advance() { m_tok = NextToken(); }

    std::array<Ident, MaxIdents> m_idents;
    int m_identCount = 0;

    QString m_lineText;
    int m_line = 0;
    int m_pos = 0;       // index of m_ch in m_lineText
    QChar m_ch;
    bool m_eof = false;
    bool m_comment = false;
    Token m_tok;
    Token m_pushed;
    bool m_hasPushed = false;
    int m_depth = 0;
};

// The program's one calculator (GUI thread only).
TQ7CCalc& Calculator();
