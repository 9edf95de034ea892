/*
 * Reads an old catalogue from disk and holds what calls share: a message list for each thread and
 * the two scrambling constants for all of them. TKnr::Open loads the index and the question table
 * into memory and keeps the data file open. Find then turns an element number into a place in
 * Index, and ReadRecord fetches the record at that entry's unit and unscrambles it with the
 * constants in force at that moment. Open has to return 0 before these are used, since a failure
 * can leave the object partly filled.
 */
#include "KnrCore.h"
#include "KnrScramble.h"

#include <OxutilDos.h>
#include <Q7CUnits.h>
#include <Q7CXml.h>
#include <q7/numtext.h>
#include <q7/registry.h>

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <cmath>

namespace knr {

namespace {

thread_local QStringList t_messages;
std::atomic<int> g_distance{DefaultScrambleDistance};
std::atomic<int> g_shift{DefaultScrambleShift};

// A function, not a global: the library reads its folders while it is being loaded, before
// the globals of other sources are made.
QString ProductKey() { return QStringLiteral("Software\\Tarvio\\R7Iduvada"); }

}

void Message(const QString& text) { t_messages.append(text); }
void ClearMessages() { t_messages.clear(); }
QStringList Messages() { return t_messages; }

void SetScramble(int distance, int shift)
{
    g_distance = distance;
    g_shift = shift;
}
int ScrambleDistance() { return g_distance; }
int ScrambleShift() { return g_shift; }

// Runs from the end to the start, because each byte needs the already restored byte distance
// places further on. With distance 1 and shift 1 the bytes 4, 10, 20, 30 become 4, 170, 80, 30:
// first 20 + 60, then 10 + 160. Byte 0 and the last distance bytes stay as they are.
void Unscramble(uint8_t* buf, int len, int distance, int shift)
{
    if (distance < 1)
        return;
    for (int i = len - distance - 1; i >= 1; --i)
        buf[i] = uint8_t(buf[i] + uint8_t(unsigned(buf[i + distance]) << (shift & 7)));
}

QString WithSlash(const QString& folder)
{
    if (folder.isEmpty() || folder.endsWith(u'/'))
        return folder;
    return folder + u'/';
}

QString MachineFolder(const QString& valueName)
{
    try {
        const auto v = q7::machineHive().readString(ProductKey(), valueName);
        return v ? WithSlash(*v) : QString();
    } catch (const std::exception&) {
        return {};
    }
}

int MachineInt(const QString& valueName, int def)
{
    try {
        const auto v = q7::machineHive().readInteger(ProductKey(), valueName);
        return v ? *v : def;
    } catch (const std::exception&) {
        return def;
    }
}

QString FindFileNoCase(const QString& folder, const QString& name)
{
    if (folder.isEmpty() || name.isEmpty() || name.contains(u'/') || name.contains(u'\\')
        || name == QLatin1String(".") || name == QLatin1String(".."))
        return {};
    const QString dir = WithSlash(folder);
    // The exact spelling goes first: it saves listing the folder and wins where two names differ
    // just in case.
    const QFileInfo exact(dir + name);
    if (exact.isFile())
        return exact.filePath();
    // entryList leaves hidden and system files out unless asked, though isFile above accepts them.
    const QStringList entries = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& e : entries)
        if (e.compare(name, Qt::CaseInsensitive) == 0)
            return dir + e;
    return {};
}

QString AnswerText(const QString& text)
{
    QString t = text;
    for (QChar& ch : t)
        if (ch.unicode() < 32)
            ch = u' ';
    return XmlEscape(t);
}

// Question 0 exists before a file is read; ReadQuestions starts from the same entry.
TKnr::TKnr()
{
    Questions.push_back({1.0f, 174, QStringLiteral("Nakłady")});
}

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == 26; }

}

// Each question is code, value, unit and text: "3 100 m Wykop" fills entry 3 with value 100, the
// unit named m and the text Wykop. A repeated code overwrites the earlier question, and codes left
// out below the highest become empty ones. An error stops the reading with the table filled so
// far.
int TKnr::ReadQuestions(const QByteArray& bytes)
{
    Questions.resize(1);
    Questions[0] = {1.0f, 174, QStringLiteral("Nakłady")};
    const qsizetype n = bytes.size();
    qsizetype p = 0;
    // Line ends are blanks here, so a code and its value may stand on different lines.
    auto token = [&]() {
        while (p < n && isBlank(bytes[p]))
            ++p;
        const qsizetype b = p;
        while (p < n && !isBlank(bytes[p]))
            ++p;
        return QString::fromLatin1(bytes.mid(b, p - b));
    };
    for (;;) {
        while (p < n && isBlank(bytes[p]))
            ++p;
        if (p >= n)
            return 0;
        const QString codeText = token();
        qint64 code = 0;
        if (!q7::tryStrToInt64(codeText, code) || code < 0 || code > 65535) {
            Message(QStringLiteral("Niepoprawny kod pytania <%1> w pliku <%2.QST>").arg(codeText, Symbol));
            return -1;
        }
        const QString valueText = token();
        double value = 0;
        // The limit lies below the largest float, so the cast further down cannot overflow.
        if (!q7::tryStrToFloat(valueText, value) || !std::isfinite(value) || std::fabs(value) > 3.0e38) {
            Message(QStringLiteral("Niepoprawny normatyw <%1> w pliku <%2.QST>").arg(valueText, Symbol));
            return -1;
        }
        if (Questions.size() < size_t(code) + 1)
            Questions.resize(size_t(code) + 1);
        Questions[code].Value = float(value);
        // The rest of the line.
        const qsizetype b = p;
        while (p < n && bytes[p] != '\n')
            ++p;
        // Trimming takes off the blank behind the value and the carriage return of a DOS line.
        const QByteArray rest = bytes.mid(b, p - b).trimmed();
        if (p < n)
            ++p;
        const qsizetype blank = rest.indexOf(' ');
        if (blank < 0) {
            Message(QStringLiteral("Brak tekstu pytania %1 w pliku <%2.QST>").arg(code).arg(Symbol));
            return -3000;
        }
        const QString unitName = MazoviaToWin(rest.left(blank));
        const uint8_t unit = UnitCodeDef(unitName);
        if (unit == 0) {
            Message(QStringLiteral("Nieznana jednostka <%1> w pliku <%2.QST>").arg(unitName, Symbol));
            return -3002;
        }
        Questions[code].Unit = unit;
        // Escaped once here, so that the answers can insert Text unchanged.
        Questions[code].Text = AnswerText(MazoviaToWin(rest.mid(blank + 1))).trimmed();
    }
}

int TKnr::Open(const QString& symbol, const QString& folder)
{
    // Set before the files are read, because the messages of ReadQuestions name Symbol.
    Symbol = symbol;
    Folder = WithSlash(folder);
    const QString dat = FindFileNoCase(Folder, symbol + QStringLiteral(".DAT"));
    const QString idx = FindFileNoCase(Folder, symbol + QStringLiteral(".IDX"));
    const QString qst = FindFileNoCase(Folder, symbol + QStringLiteral(".QST"));
    if (dat.isEmpty() || idx.isEmpty() || qst.isEmpty()) {
        Message(QStringLiteral("Brak plików katalogu <%1> w folderze <%2>").arg(symbol, Folder));
        return -2;
    }
    m_datName = QFileInfo(dat).fileName();
    QFile ix(idx), qs(qst);
    m_dat.setFileName(dat);
    if (!m_dat.open(QIODevice::ReadOnly) || !ix.open(QIODevice::ReadOnly) || !qs.open(QIODevice::ReadOnly)) {
        Message(QStringLiteral("Nie można otworzyć plików katalogu <%1>").arg(symbol));
        m_dat.close();
        return -1;
    }
    m_datUnits = m_dat.size() / 4;
    const QByteArray ib = ix.readAll();
    const qsizetype records = ib.size() / 8;
    // Record 0 is not an entry, so an index needs at least two records.
    if (records < 2) {
        Message(QStringLiteral("Pusty indeks katalogu <%1>").arg(QFileInfo(idx).fileName()));
        m_dat.close();
        return -1;
    }
    Index.clear();
    Index.reserve(size_t(records - 1));
    const auto* u = reinterpret_cast<const uint8_t*>(ib.constData());
    for (qsizetype r = 1; r < records; ++r) {
        const uint8_t* e = u + 8 * r;
        // Put together lowest byte first, whatever the byte order of the host: hex 75 27 00 00
        // gives 10101.
        const uint32_t num = uint32_t(e[0]) | (uint32_t(e[1]) << 8) | (uint32_t(e[2]) << 16) | (uint32_t(e[3]) << 24);
        const uint32_t unit = uint32_t(e[4]) | (uint32_t(e[5]) << 8) | (uint32_t(e[6]) << 16) | (uint32_t(e[7]) << 24);
        // Equal numbers are refused too, so Find has one possible hit.
        if (!Index.empty() && num <= Index.back().Number) {
            // Bisection over an unsorted index finds the wrong elements.
            Message(QStringLiteral("Indeks katalogu <%1> nie jest uporządkowany (rekord %2)")
                        .arg(QFileInfo(idx).fileName()).arg(r));
            m_dat.close();
            return -1;
        }
        Index.push_back({num, unit});
    }
    LevelMode = Index.front().Number >= 100 ? 1 : 2;
    const int q = ReadQuestions(qs.readAll());
    // The finer codes of ReadQuestions all become -1 here; its message tells the cause.
    if (q < 0) {
        m_dat.close();
        return -1;
    }
    return 0;
}

// Finds the first entry not below number, then tests it for equality. Among 1, 101 and 10101 a
// search for 101 ends at place 1; one for 50 ends there too, but the numbers differ and the result
// is -1.
int TKnr::Find(qint64 number) const
{
    if (number < 0 || number > 0xFFFFFFFFll)
        return -1;
    size_t lo = 0, hi = Index.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (Index[mid].Number < number)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < Index.size() && Index[lo].Number == number ? int(lo) : -1;
}

// The length byte counts units of 4 bytes and is not scrambled, so it can be read alone first.
// Being at most 255, it limits a record to 1020 bytes, which fit in the buffer. After a failure
// Length is 0 and the bytes are zeroed.
bool TKnr::ReadRecord(uint32_t unit, TRecordBuf& out)
{
    out.Bytes.fill(0);
    out.Length = 0;
    auto damaged = [&](const QString& why) {
        Message(QStringLiteral("Uszkodzony rekord katalogu <%1> (jednostka %2): %3").arg(m_datName).arg(unit).arg(why));
        out.Bytes.fill(0);
        return false;
    };
    if (unit == 0 || qint64(unit) >= m_datUnits)
        return damaged(QStringLiteral("poza końcem pliku"));
    uint8_t len = 0;
    if (!m_dat.seek(qint64(unit) * 4) || m_dat.read(reinterpret_cast<char*>(&len), 1) != 1)
        return damaged(QStringLiteral("błąd odczytu"));
    if (len == 0)
        return damaged(QStringLiteral("długość 0"));
    // In a file of 100 units, a record of length 3 at unit 98 would need 101 units and is refused.
    if (qint64(unit) + len > m_datUnits)
        return damaged(QStringLiteral("poza końcem pliku"));
    const int bytes = 4 * len;
    // Seeks back so that the length byte becomes Bytes[0], from which the other offsets count.
    if (!m_dat.seek(qint64(unit) * 4) || m_dat.read(reinterpret_cast<char*>(out.Bytes.data()), bytes) != bytes)
        return damaged(QStringLiteral("błąd odczytu"));
    out.Length = bytes;
    Unscramble(out.Bytes.data(), bytes, ScrambleDistance(), ScrambleShift());
    return true;
}

QString TKnr::ObmElement(int q) const
{
    // A question outside the table: an element without question, unit or divisor.
    TQuestion e;
    if (q >= 0 && size_t(q) < Questions.size())
        e = Questions[size_t(q)];
    return QStringLiteral("<OBM pytanie_kod=\"") + QString::number(q) + QStringLiteral("\" grupa=\"1\" pytanie=\"")
           + e.Text.trimmed() + QStringLiteral("\" jm_kod=\"") + QString::number(e.Unit)
           + QStringLiteral("\" normatyw=\"") + q7::formatFloat(QStringLiteral("#0.00###"), double(e.Value))
           + QStringLiteral("\"></OBM>");
}

QByteArray RecordTitle(const TRecordBuf& rec)
{
    // Both the stated length and the bytes really there limit the title: 20 stated in a record of
    // 12 bytes gives 5.
    const int t = rec.Bytes[6];
    const int avail = std::max(0, rec.Length - 7);
    return QByteArray(reinterpret_cast<const char*>(rec.Bytes.data() + 7), std::min(t, avail));
}

}
