/*
 * Builds the answer texts: XML for levels, positions and the catalogue list, HTML for the
 * catalogue text, plain lines for a search. Level and position answers need an open TKnr, where
 * Find gives the index entry and ReadRecord its bytes; a position then passes through DecodeRecord
 * and BuildPositionTable before its rows are written. SearchAnswer opens a catalogue of its own,
 * while the list, state and text answers look straight at the files of a folder. The XML and HTML
 * answers clear their output first and assign it last, so a failure leaves it empty.
 */
#include "KnrAnswers.h"
#include "KnrDecode.h"

#include <OxutilDos.h>
#include <Oxutil.h>
#include <Q7CUnits.h>
#include <Q7CXml.h>
#include <q7/codec.h>
#include <q7/numtext.h>

#include <pugixml.hpp>

#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <cstring>
#include <memory>

namespace knr {

using namespace oldpos;

namespace {

const QString XmlHead = QStringLiteral("<?xml version=\"1.0\" encoding=\"Windows-1250\" standalone=\"yes\"?>\n\r");

QString pad(qint64 n, int width) { return QString::number(n).rightJustified(width, u'0'); }

// Trimming comes last, because AnswerText turns control characters into blanks and those at the
// ends have to go too.
QString titleOf(const TRecordBuf& rec) { return AnswerText(MazoviaToWin(RecordTitle(rec))).trimmed(); }

QString norm(double v) { return q7::formatFloat(QStringLiteral("#0.00###"), v); }

// Whether the Windows-1250 bytes are well-formed XML; else the offset and the reason. The
// list goes out as it came in, and a reader stricter than ours must take it too.
bool WellFormed(const QByteArray& bytes, qint64& offset, QString& reason)
{
    // Windows-1250 has one byte for each character, so the character offset found here also serves
    // as the byte offset that XmlErrorAt gets.
    QXmlStreamReader r(q7::fromCp1250(bytes));
    while (!r.atEnd())
        r.readNext();
    if (!r.hasError())
        return true;
    offset = r.characterOffset();
    reason = r.errorString();
    return false;
}

// Row numbers of a set: base + n for each bit n (1..max) set.
void appendBits(QStringList& out, uint64_t bits, int max, int base)
{
    // Bit 0 is skipped because rows count from 1. With base 4 and bits 1 and 3 set, the list gains
    // 5 and 7. The shifted one is 64 bits wide because max goes up to 63.
    for (int n = 1; n <= max; ++n)
        if (bits & (uint64_t(1) << n))
            out << QString::number(base + n);
}

}

// Lists the children of level, the numbers level * 100 + 1 to level * 100 + 99: level 12 covers
// 1201 to 1299. Titles and questions come from the records, and one damaged record fails the whole
// answer.
int LevelAnswer(TKnr& knr, qint64 level, QString& xml)
{
    xml.clear();
    // Open sets LevelMode 1 when the smallest index number is 100 or more; such a catalogue has no
    // list for levels under 1000.
    if (level < 1000 && knr.LevelMode == 1)
        return ErrOneLevel;
    // Two digits for each step down: children of level 0 look like 05, those of level 5 like 0501,
    // those of level 501 like 050101.
    const int width = level == 0 ? 2 : level < 100 ? 4 : 6;
    int at = -1;
    for (int i = 1; i <= 99 && at < 0; ++i)
        at = knr.Find(level * 100 + i);
    if (at < 0)
        return ErrNoChild;
    QString body;
    auto rec = std::make_unique<TRecordBuf>();
    // Open accepts a strictly ascending index only, so the children stand together and the run
    // ends at the first number past the range.
    for (size_t e = size_t(at); e < knr.Index.size() && knr.Index[e].Number <= level * 100 + 99; ++e) {
        if (!knr.ReadRecord(knr.Index[e].Unit, *rec))
            return ErrFailed;
        const QString n = pad(knr.Index[e].Number, width);
        body += QStringLiteral("<ELEMENT id=\"") + n
                + (level >= 100 ? QStringLiteral("\" typ=\"POZYCJA\" dzieci=\"0\">")
                                : QStringLiteral("\" typ=\"SPIS\" dzieci=\"99\">"))
                + Crlf + QStringLiteral("<TYTUL>") + titleOf(*rec) + QStringLiteral("</TYTUL>") + Crlf
                + QStringLiteral("<PODSTAWA katalog=\"") + AnswerText(knr.Symbol) + QStringLiteral("\" tabela=\"") + n
                + QStringLiteral("\"></PODSTAWA>") + Crlf + QStringLiteral("<TOBM>") + Crlf
                + knr.ObmElement(rec->Bytes[1]) + Crlf + QStringLiteral("</TOBM>") + Crlf
                + QStringLiteral("</ELEMENT>") + Crlf;
    }
    xml = XmlHead + QStringLiteral("<POZIOM>") + Crlf + body + QStringLiteral("</POZIOM>");
    return 0;
}

int PositionAnswer(TKnr& knr, qint64 posNo, QString& xml)
{
    xml.clear();
    const int at = knr.Find(posNo);
    if (at < 0)
        return ErrNoPosition;
    const QString n = pad(posNo, 6);
    auto d = std::make_unique<TDecoded>();
    if (!knr.ReadRecord(knr.Index[size_t(at)].Unit, d->Rec))
        return ErrFailed;
    // Has to come before BuildPositionTable, which takes its rows and percentages from what is
    // unpacked here. A variant program that breaks off still gives true, and the answer then holds
    // what was unpacked up to that point.
    if (!DecodeRecord(*d))
        return ErrFailed;
    BuildPositionTable(*d);
    TOldInputList& q = d->Pos;
    QString x = QStringLiteral("<TYTUL>") + titleOf(d->Rec) + QStringLiteral("</TYTUL>") + Crlf
                + QStringLiteral("<PODSTAWA katalog=\"") + AnswerText(knr.Symbol) + QStringLiteral("\" tabela=\"") + n
                + (posNo < 10000 ? QStringLiteral("\" typ=\"spis") : QStringLiteral("\" typ=\"pozycja"))
                + QStringLiteral("\"></PODSTAWA>") + Crlf;
    if (posNo > 10100) {
        QString obm;
        // The low four bits of the flags count the measure lines, two at most. BuildPositionTable
        // sets the flags to 1, so one OBM element results.
        const int lines = std::min<int>(q.Flags() & 0xF, 2);
        for (int k = 1; k <= lines; ++k)
            obm += knr.ObmElement(q.MeasureQuestion(k)) + Crlf;
        x += QStringLiteral("<TOBM>") + Crlf + obm + QStringLiteral("</TOBM>") + Crlf;

        // Counts of the built table, so M and S include the auxiliary rows; the offsets R and R +
        // M below rest on that.
        const int R = q.CountR(), M = q.CountM(), S = q.CountS();
        QString naks;
        for (int k = 1; k <= R + M + S; ++k) {
            TOldRow row = q.Row(k);
            const char* head = k <= R ? "<NAK typ=\"10\" kod=\"" : k <= R + M ? "<NAK typ=\"20\" kod=\"" : "<NAK typ=\"40\" kod=\"";
            // A code read with its top bit set is negative here. That marks a local row, which
            // gets lokalny 3 and two more flag bits.
            const bool local = row.Number() < 0;
            uint32_t flags = row.Flags();
            if (local)
                flags |= 0xC000;
            naks += QLatin1String(head) + OldNakCodeToStr({row.Kind(), row.Number(), row.Postfix()})
                    + QStringLiteral("\" lokalny=\"") + (local ? u'3' : u'0') + QStringLiteral("\"  norma=\"")
                    + norm(double(row.Norm())) + QStringLiteral("\" jm=\"") + QString::number(row.Unit())
                    + QStringLiteral("\" flagi=\"") + QString::number(flags) + QStringLiteral("\" znak=\"")
                    + AnswerText(QChar::fromLatin1(row.Mark())) + QStringLiteral("\" grupa=\"") + QString::number(row.Group())
                    + QStringLiteral("\"></NAK>") + Crlf;
        }
        x += QStringLiteral("<TNAK>") + Crlf + naks + QStringLiteral("</TNAK>") + Crlf;

        const TOldVariants& v = d->Var;
        // Each set has three bit masks, one for each row type, counted from 1 within the type. The
        // bases turn them into row numbers of the answer: with R = 2 and M = 3, bit 1 of the third
        // mask is row 6.
        for (int i = 0; i < std::min<int>(v.SetACount(), SetACapacity); ++i) {
            QStringList l;
            appendBits(l, v.SetAR(i), 15, 0);
            appendBits(l, v.SetAM(i), 63, R);
            appendBits(l, v.SetAS(i), 31, R + M);
            // A code outside the table gives an empty pytanie. The text goes in as it is:
            // ReadQuestions has escaped it, and a second pass would double the entities.
            const int qc = v.SetAQuestion(i);
            const QString question = size_t(qc) < knr.Questions.size() ? knr.Questions[size_t(qc)].Text : QString();
            x += QStringLiteral("<NAKVAR lista=\"") + l.join(u',') + QStringLiteral("\" dodatek=\"\" pytanie=\"")
                 + question + QStringLiteral("\"></NAKVAR>") + Crlf;
        }

        // The hundreds of Count are the type 40 rows common to the variants, the rest is the
        // number of variant texts. Count 203 with R = 1 and M = 2 means 3 texts and U = 5, the
        // rows that a list of kind '=' or '>' begins with.
        const int U = v.V60.Count / 100 + R + M;
        for (int i = 0; i < v.V60.Texts.size(); ++i) {
            const int nn = i + 1;
            QString lista;
            switch (v.V60.Kind) {
            case '<':
                lista = QString::number(nn);
                break;
            case '=':
                // The common rows and one more: with U = 5 the second variant is 1,2,3,4,5,7.
                for (int j = 1; j <= U; ++j)
                    lista += QString::number(j) + u',';
                lista += QString::number(U + nn);
                break;
            case '>':
                // The common rows and a pair: with U = 5 the second variant ends in 8,9.
                for (int j = 1; j <= U; ++j)
                    lista += QString::number(j) + u',';
                lista += QString::number(U + 2 * nn - 1) + u',' + QString::number(U + 2 * nn);
                break;
            default:
                continue;
            }
            const QString text = AnswerText(MazoviaToWin(v.V60.Texts[i]));
            x += QStringLiteral("<NAKVAR lista=\"") + lista + QStringLiteral("\" pytanie=\"") + text
                 + QStringLiteral("\" dodatek=\"") + text + QStringLiteral("\"></NAKVAR>") + Crlf;
        }

        for (int k = 1; k <= std::min<int>(v.WorkGroupCount(), WorkGroupCapacity); ++k) {
            const QString name = WorkTypeName(v.WorkGroup(k - 1));
            x += QStringLiteral("<NAKGRP lista=\"") + QString::number(k) + QStringLiteral("\" pytanie=\"") + name
                 + QStringLiteral("\" dodatek=\"") + name + QStringLiteral("\"></NAKGRP>") + Crlf;
        }

        // Count is stored before the texts are unpacked, so a program that breaks off midway can
        // leave it larger than Texts.
        for (int k = 0; k < std::min<int>(v.V80.Count, int(v.V80.Texts.size())); ++k) {
            QStringList l;
            appendBits(l, v.V80.Entries[k].R, 15, 0);
            appendBits(l, v.V80.Entries[k].M, 63, R);
            appendBits(l, v.V80.Entries[k].S, 31, R + M);
            const QString text = AnswerText(MazoviaToWin(v.V80.Texts[k]));
            x += QStringLiteral("<NAKVAR lista=\"") + l.join(u',') + QStringLiteral("\" pytanie=\"") + text
                 + QStringLiteral("\" dodatek=\"") + text + QStringLiteral("\"></NAKVAR>");
        }

        // A selection is a range of rows within one type, moved by the base of that type: kind 3
        // from 2 to 4 with R = 3 lists 5,6,7.
        for (int i = 0; i < std::min<int>(v.SelCount(), SelCapacity); ++i) {
            int base = 0;
            switch (v.SelKind(i)) {
            case 2: base = 0; break;
            case 3: base = R; break;
            case 4: base = R + M; break;
            default:
                Message(QStringLiteral("Kod wyboru poza dopuszczalnym zakresem"));
                return ErrFailed;
            }
            QStringList l;
            for (int j = v.SelFirst(i); j <= v.SelLast(i); ++j)
                l << QString::number(j + base);
            x += QStringLiteral("<NAKSEL lista=\"") + l.join(u',') + QStringLiteral("\"></NAKSEL>") + Crlf;
        }
    }
    xml = XmlHead + QStringLiteral("<POZYCJA>") + Crlf + x + QStringLiteral("</POZYCJA>");
    return 0;
}

int CatalogueListAnswer(const QString& folder, QByteArray& xml)
{
    xml.clear();
    const QString file = FindFileNoCase(folder, QStringLiteral("katalogi.xml"));
    auto oleError = [&](const QString& reason, int code) {
        Message(reason + Crlf + QStringLiteral("E.ErrorCode=") + QString::number(code) + Crlf
                + QStringLiteral("Folder=") + folder);
        return ErrFailed;
    };
    if (file.isEmpty())
        return oleError(QStringLiteral("Nie odnaleziono pliku <%1katalogi.xml>").arg(folder), XmlErrFileNotFound);
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return oleError(QStringLiteral("Nie można odczytać pliku <%1>").arg(file), XmlErrFileNotFound);
    const QByteArray bytes = f.readAll();
    pugi::xml_document doc;
    // The bytes stay as they are (Windows-1250 under a UTF-8 parse): what goes back out is
    // what came in, entity references included.
    const pugi::xml_parse_result r = doc.load_buffer(bytes.constData(), size_t(bytes.size()),
                                                     (pugi::parse_default | pugi::parse_declaration) & ~pugi::parse_escapes,
                                                     pugi::encoding_utf8);
    // r counts as failed for this status too, so it has to be caught before the general test to
    // get its own message.
    if (r.status == pugi::status_no_document_element) {
        Message(QStringLiteral("Pusta lista katalogów (plik Katalogi.xml)"));
        return ErrFailed;
    }
    if (!r) {
        const EXmlError e = XmlErrorAt(bytes, r.offset, int(r.status), XmlStatusReason(int(r.status)), file);
        return oleError(e.message(), int(r.status));
    }
    qint64 at = 0;
    QString why;
    // pugixml lets some malformed input through, so the stricter reader checks the same bytes
    // before an entry is touched. Its errors go out under status_bad_pcdata, as it has no pugixml
    // status of its own.
    if (!WellFormed(bytes, at, why)) {
        const EXmlError e = XmlErrorAt(bytes, at, int(pugi::status_bad_pcdata), why, file);
        return oleError(e.message(), int(pugi::status_bad_pcdata));
    }
    pugi::xml_node root = doc.document_element();
    if (!root) {
        Message(QStringLiteral("Pusta lista katalogów (plik Katalogi.xml)"));
        return ErrFailed;
    }
    if (std::strcmp(root.name(), "KATALOGI") != 0) {
        Message(QStringLiteral("Niepoprawna struktura listy katalogów (plik Katalogi.xml)"));
        return ErrFailed;
    }
    // Runs backwards and fetches the neighbour first, because remove_child destroys c and its
    // links.
    for (pugi::xml_node c = root.last_child(); c;) {
        pugi::xml_node prev = c.previous_sibling();
        // pugixml gives an empty string for a missing attribute, so an entry without a symbol
        // counts as absent and is removed.
        const QString symbol = q7::fromCp1250Xml(c.attribute("symbol").value(),
                                                 qsizetype(std::strlen(c.attribute("symbol").value())));
        bool present = !symbol.isEmpty();
        for (const char* ext : {".dat", ".idx", ".qst"})
            present = present && !FindFileNoCase(folder, symbol + QLatin1String(ext)).isEmpty();
        if (!present)
            root.remove_child(c);
        c = prev;
    }
    // Values go out unescaped as they came in: a quote of a value that was written between
    // apostrophes would end it.
    struct Quotes : pugi::xml_tree_walker {
        bool for_each(pugi::xml_node& n) override
        {
            for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
                if (std::strchr(a.value(), '"'))
                    a.set_value(QByteArray(a.value()).replace("\"", "&quot;").constData());
            return true;
        }
    } quotes;
    doc.traverse(quotes);
    struct Writer : pugi::xml_writer {
        QByteArray out;
        void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), qsizetype(size)); }
    } w;
    // Writing without escapes matches parsing without them; otherwise each & of an entity would
    // become &amp;. The flag format_no_declaration suppresses just an added default one: the
    // declaration kept by parse_declaration is a node and is written.
    doc.save(w, "", pugi::format_raw | pugi::format_no_declaration | pugi::format_no_escapes, pugi::encoding_utf8);
    // The tree has changed since the first check, so the bytes are checked again before they go
    // out.
    if (!WellFormed(w.out, at, why)) {
        Message(QStringLiteral("Niepoprawna struktura listy katalogów (plik Katalogi.xml): ") + why);
        return ErrFailed;
    }
    xml = w.out;
    return 0;
}

void StateAnswer(const QString& folder, int& state, double& stamp)
{
    state = 0;
    stamp = 0;
    const QString file = FindFileNoCase(folder, QStringLiteral("katalogi.xml"));
    if (file.isEmpty())
        return;
    state = 97;
    stamp = FileDateOf(file);
}

// Lines that begin with ! are commands, the others text. The loop runs from the last line up, so
// that removing a line does not shift those still to come; index entries therefore gather last
// topic first.
int KnrTextToHtml(const QByteArray& bytes, const QString& symbol, QString& html)
{
    html.clear();
    QString text = MazoviaToWinAll(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    QString index;
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        QString& line = lines[i];
        if (!line.startsWith(u'!')) {
            line += QStringLiteral("<BR>");
        } else if (line.startsWith(QLatin1String("!WIDTH")) || line.startsWith(QLatin1String("!SCROLLING"))
                   || line.startsWith(QLatin1String("!NOWRAP")) || line.startsWith(QLatin1String("!INDEX"))) {
            // The reference line is invalid after this and must not be used again.
            lines.removeAt(i);
        } else if (line.startsWith(QLatin1String("!TOPIC"))) {
            // Skips !TOPIC and one character behind it. "!TOPIC 12 Roboty" gives id 12 and title
            // Roboty, and the link #topic12 leads to the anchor topic12.
            const QString rest = line.mid(7);
            const qsizetype blank = rest.indexOf(u' ');
            if (blank < 0) {
                Message(QStringLiteral("Niepoprawny wiersz !TOPIC w tekście katalogu <%1>").arg(symbol));
                return -1;
            }
            const QString id = rest.left(blank), title = rest.mid(blank + 1);
            line = QStringLiteral("<A name=topic") + id + u'>' + title + QStringLiteral("</A>");
            index += QStringLiteral("<LI><A href=#topic") + id + u'>' + title + QStringLiteral("</A>") + Crlf;
        }
    }
    QString joined;
    for (const QString& l : lines)
        joined += l + QStringLiteral("\r\n");
    html = QStringLiteral("<HTML><HEAD><TITLE> Katalog ") + XmlEscape(symbol) + QStringLiteral("</TITLE></HEAD><BODY><UL>")
           + index + QStringLiteral("<BR>") + joined + QStringLiteral("</UL></BODY></HTML>");
    return 1;
}

int KnrTextAnswer(const QString& folder, const QString& symbol, QString& html)
{
    html.clear();
    const QString file = FindFileNoCase(folder, symbol + QStringLiteral(".txt"));
    if (file.isEmpty())
        return -1;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        Message(QStringLiteral("Nie można odczytać pliku <%1>").arg(file));
        return -1;
    }
    return KnrTextToHtml(f.readAll(), symbol, html);
}

QStringList SearchWords(const QString& words)
{
    QString w = words;
    w.replace(u',', u' ').replace(u';', u' ');
    return w.split(u' ', Qt::SkipEmptyParts);
}

// Finds the titles that contain all the words, anywhere and in any order. Entry k of lines belongs
// to entry k of objects, so both must grow together. Without words the result is 0 and no
// catalogue is opened.
int SearchAnswer(const QString& symbol, const QString& folder, const QString& words, bool positionsOnly,
                 QStringList& lines, std::vector<int32_t>& objects)
{
    lines.clear();
    objects.clear();
    const QStringList list = SearchWords(words);
    if (list.isEmpty())
        return 0;
    TKnr knr;
    const int r = knr.Open(symbol, folder);
    if (r < 0)
        return r;
    auto rec = std::make_unique<TRecordBuf>();
    for (const TIndexEntry& e : knr.Index) {
        if (positionsOnly && e.Number < 10101)
            continue;
        // A damaged record leaves its message; the search goes on.
        if (!knr.ReadRecord(e.Unit, *rec))
            continue;
        QString title = MazoviaToWinShort(RecordTitle(*rec));
        // The lines cross joined by line feeds: no control character stays in a title.
        for (QChar& ch : title)
            if (ch.unicode() < 32)
                ch = u' ';
        bool all = true;
        for (const QString& w : list)
            if (!title.contains(w, Qt::CaseInsensitive)) {
                all = false;
                break;
            }
        if (!all)
            continue;
        // Shorter numbers are set in by two blanks: 5 becomes "  05", 501 "  0501" and 10101
        // "010101".
        const QString number = e.Number < 100 ? QStringLiteral("  ") + pad(e.Number, 2)
                             : e.Number > 9999 ? pad(e.Number, 6)
                                               : QStringLiteral("  ") + pad(e.Number, 4);
        lines << number + title;
        // A position keeps the unit of its record; an upper level gets 0, which ReadRecord refuses
        // as a unit.
        objects.push_back(e.Number > 9999 ? int32_t(e.Unit) : 0);
    }
    return 0;
}

int PosIdAnswer(const QString& text)
{
    int v = 0;
    return q7::tryStrToInt(text, v) ? v : -1;
}

}
