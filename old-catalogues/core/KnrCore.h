#pragma once
// An open old catalogue (S.DAT of 4-byte units, S.IDX of 8-byte entries, S.QST question
// table), the messages of the current call and the folders of the library.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace knr {

// Messages of the current call on this thread (what the old library showed in boxes).
void Message(const QString& text);
void ClearMessages();
QStringList Messages();

// The scrambling constants in force (defaults until set).
void SetScramble(int distance, int shift);
int ScrambleDistance();
int ScrambleShift();
// In place: for i from len-d-1 down to 1, b[i] += b[i+d] << s (mod 256).
void Unscramble(uint8_t* buf, int len, int distance, int shift);

// The machine-branch folder value ("KNR", "LRO", "TXT") with a trailing "/"; empty when unset.
QString MachineFolder(const QString& valueName);
// A machine-branch integer of the product key; def when unset.
int MachineInt(const QString& valueName, int def);
// folder + "/" unless it ends in one; empty stays empty.
QString WithSlash(const QString& folder);
// The file called name in folder, letter case ignored: its full path, empty when there is
// none. A name holding a path delimiter or naming "." or ".." is never found.
QString FindFileNoCase(const QString& folder, const QString& name);

// A text of the catalogue files as it goes into an answer: control characters become blanks
// (a 0 byte would end the answer where it crosses, others are no XML), then XML-escaped.
QString AnswerText(const QString& text);

// Line break of the answers.
inline const QString Crlf = QStringLiteral("\n\r");

constexpr int RecordLimit = 3900;
constexpr int FixedPartSize = 244;

// One question of the question table.
struct TQuestion {
    float Value = 0;
    uint8_t Unit = 0;
    QString Text;   // XML-escaped already
};

struct TIndexEntry {
    uint32_t Number;
    uint32_t Unit;
};

// A catalogue record as read and unscrambled, in a buffer zeroed behind it.
struct TRecordBuf {
    std::array<uint8_t, RecordLimit> Bytes{};
    int Length = 0;   // bytes of the record (4 x its length byte)
};

class TKnr {
public:
    QString Symbol;
    QString Folder;
    int LevelMode = 2;
    std::vector<TQuestion> Questions;
    std::vector<TIndexEntry> Index;   // the entries (index records 1 and on)

    TKnr();
    // 0, -2 when a file is missing, -1 when one cannot be opened or read (message given).
    int Open(const QString& symbol, const QString& folder);
    // Position in Index of the element number, -1 when absent.
    int Find(qint64 number) const;
    // Reads and unscrambles the record at unit u; false with a message when it is damaged.
    bool ReadRecord(uint32_t unit, TRecordBuf& out);
    // The OBM element of question q.
    QString ObmElement(int q) const;
    // The question table from QST bytes: 0, or -3000 (no text), -3002 (unknown unit),
    // -1 (a line that is no number or a code outside 0..65535).
    int ReadQuestions(const QByteArray& bytes);

private:
    QFile m_dat;
    qint64 m_datUnits = 0;
    QString m_datName;
};

// The title of a record (short string at offset 6, within the record), DOS bytes.
QByteArray RecordTitle(const TRecordBuf& rec);

}
