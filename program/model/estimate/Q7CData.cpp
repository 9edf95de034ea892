/*
 * Holds an estimate document: it owns the node tree, prices, cache and title-page values, saves
 * them, and runs the calculation over the tree. The calculation thread works on the same data, so
 * saving pauses it through a nested suspend count while the text is made. A save to a file passes
 * from the estimate writer into memory, then to a file set aside, and last into place, after which
 * the modified mark is cleared. Title values go through one text conversion when read from a file
 * or set from text, and the "Beta" setting sends them to the window's title document instead of
 * the fields kept here.
 */
#include "Q7CData.h"
#include "Q7CFile.h"
#include "SkCalc.h"

#include "Q7CHeader.h"
#include "Q7CKjs.h"
#include "Q7CLimits.h"
#include "Q7CNodes.h"
#include "Q7CPrices.h"
#include "Q7CSafeSave.h"
#include "Q7CScaf.h"
#include "Q7CVariant.h"
#include "RmsCache.h"

#include <OxBoxes.h>
#include <Q7EndHold.h>
#include <Q7CUtil.h>
#include <Q7CXml.h>
#include <q7/codec.h>
#include <q7/datetime.h>
#include <q7/exception.h>
#include <q7/numtext.h>

#include <QDate>
#include <QDateTime>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <pugixml.hpp>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// Null stands for the default writer, which ModelEstimateWriter puts in its place.
TQ7EstimateWriter g_estimateWriter = nullptr;

// Text split into lines at CR LF, LF or CR; a final line break ends the last line.
QStringList SplitLines(const QString& text)
{
    // The pairs stand before the single characters, so CR LF makes one break and not two with an
    // empty line between them.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\n\r|\r|\n"));
    QStringList lines = text.split(breaks);
    // One empty line at most is dropped: "a", CR LF, CR LF gives "a" and an empty line. An empty
    // text gives an empty list.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool IsDateValue(const QVariant& v)
{
    // Variants of other types, a date in a string among them, are left to the text conversion in
    // SetTitleField.
    const int id = v.metaType().id();
    return id == QMetaType::QDate || id == QMetaType::QDateTime;
}

// Several lines, each trimmed, joined by CR LF: a memo as its field keeps it.
QString MemoText(const QString& text)
{
    QStringList lines = SplitLines(NormalizeLineEnds(text));
    for (QString& line : lines)
        line = line.trimmed();
    return lines.join(QStringLiteral("\r\n"));
}

bool IsNumberValue(const QVariant& v)
{
    switch (v.metaType().id()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Double: case QMetaType::Float: case QMetaType::Short: case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

// A date of a title-page field in the file's form "rrrr-mm-dd" (a month and a day of one digit
// taken too); an invalid date when the text is none the field keeps.
QDate TitleDateOfText(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2})$"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch())
        return {};
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // The pattern lets 2024-02-30 through, but QDate makes it invalid, and an invalid date sorts
    // before the lower limit, so it comes out as no date. "2024-2-5" gives 5 February 2024.
    return date >= TitleDateMin() && date <= TitleDateMax() ? date : QDate();
}

}

// ---- Title-page values ----

QDate TitleDateMin()
{
    // The two limits cover the years of exactly four digits without a leading zero, which the
    // file's date form can hold.
    return QDate(1000, 1, 1);
}

QDate TitleDateMax()
{
    return QDate(9999, 12, 31);
}

bool TitleValueOfText(TQ7TitleKind kind, const QString& text, QVariant& value)
{
    // The value is first set to the empty one of its kind (no date, or 0), so after a false result
    // it holds that and not what the caller had. ReadTitleFields counts on this. A blank text is
    // accepted as empty.
    switch (kind) {
    case TQ7TitleKind::Date: {
        value = QVariant();
        if (text.trimmed().isEmpty())
            return true;
        const QDate date = TitleDateOfText(text);
        if (!date.isValid())
            return false;
        value = date;
        return true;
    }
    case TQ7TitleKind::Number: {
        value = 0.0;
        if (text.trimmed().isEmpty())
            return true;
        double v = 0;
        if (!q7::tryStrToFloat(text, v, q7::fileFormat()) || !IsAmount(v))
            return false;
        value = KeptTitleAmount(v);
        return true;
    }
    default:
        value = text;
        return true;
    }
}

qsizetype TQ7TitleValues::AddField(const QString& name, TQ7TitleKind kind, const QVariant& value)
{
    // A name already there, in whatever letter case, keeps its place and its first spelling; its
    // kind and value are replaced. Names therefore stay unique.
    const qsizetype i = IndexOf(name);
    if (i >= 0) {
        m_fields[i].Kind = kind;
        m_fields[i].Value = value;
        return i;
    }
    m_fields.append(TQ7TitleField{name, kind, value});
    return m_fields.size() - 1;
}

qsizetype TQ7TitleValues::IndexOf(const QString& name) const
{
    for (qsizetype i = 0; i < m_fields.size(); ++i) {
        if (m_fields.at(i).Name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

const TQ7TitleField* TQ7TitleValues::Find(const QString& name) const
{
    const qsizetype i = IndexOf(name);
    return i < 0 ? nullptr : &m_fields.at(i);
}

TQ7TitleField* TQ7TitleValues::Find(const QString& name)
{
    const qsizetype i = IndexOf(name);
    return i < 0 ? nullptr : &m_fields[i];
}

QString TQ7TitleValues::FieldText(const TQ7TitleField& field)
{
    switch (field.Kind) {
    case TQ7TitleKind::Date: {
        const QDate d = field.Value.toDate();
        // A field without a date gives an empty text, which TitleValueOfText reads back as no
        // date.
        return d.isValid() ? d.toString(QStringLiteral("yyyy-MM-dd")) : QString();
    }
    case TQ7TitleKind::Number:
        return q7::floatToStr(field.Value.toDouble());
    default:
        return field.Value.toString();
    }
}

// ---- The document ----

TQ7Data::TQ7Data()
{
    // The parts are made before the thread, which may need them. The cache is handed the plain
    // Prices pointer, so Prices must exist by then and must outlive the cache's use of it.
    BackgroundCalc = SettingIsOne(QStringLiteral("Obliczenia (w tle)"));
    Nodes = std::make_unique<TQ7Nodes>(this);
    Kjs = std::make_unique<TQ7Kjs>();
    Scafs = std::make_unique<TQ7Scafs>(this);
    Prices = std::make_unique<TQ7CPrices>(this);
    Header = std::make_unique<TQ7CHeader>();
    RmsCache = std::make_unique<TRmsCache>(this);
    Variant = std::make_unique<TQ7Variant>();
    VarList = std::make_unique<TQ7VarList>();
    RmsCache->SetPrices(Prices.get());
    RmsCache->SetCurOrder(1);
    RmsCache->SetCurType(20);
    // 20 is 0x14, so the 0x10 bit that SetPricesActive switches is on from the start.
    Flags = 20;
    // Without a factory there is no thread, and SuspendCalc and ResumeCalc then do nothing.
    if (TQ7CalcThreadFactory factory = ModelCalcThreadFactory()) {
        CalcThread = factory();
        // Created suspended: it runs from the first resume on.
        if (CalcThread)
            m_suspendCount = 1;
    }
}

TQ7Data::~TQ7Data()
{
    if (CalcThread) {
        // Wakes a thread that waits on the semaphore, so that it can notice the end. It must be
        // finished before the parts below are released, since it works on this object.
        ReleaseSemaphore(1);
        CalcThread->TerminateAndWait();
        CalcThread.reset();
    }
    // Goes before Prices, whose plain pointer it was given in the constructor.
    RmsCache.reset();
    Nodes.reset();
    Kjs.reset();
    Scafs.reset();
    Prices.reset();
    Header.reset();
    Description.clear();
    Variant.reset();
    VarList.reset();
}

void TQ7Data::SetChild(TQ7EstimateWindow* window)
{
    Child = window;
    if (CalcThread)
        CalcThread->SetData(this);
}

void TQ7Data::SuspendCalc()
{
    if (!CalcThread)
        return;
    // Calls nest, and the thread is paused by the first one alone. After two suspends the first
    // resume brings the count from 2 to 1 and the second lets the thread run.
    if (m_suspendCount++ == 0)
        CalcThread->Suspend();
}

void TQ7Data::ResumeCalc()
{
    // A resume too many is ignored, so the count cannot fall below zero and upset a later pair.
    if (!CalcThread || m_suspendCount == 0)
        return;
    if (--m_suspendCount == 0)
        CalcThread->Resume();
}

void TQ7Data::ReleaseSemaphore(int count)
{
    if (count <= 0)
        return;
    // Keeps the look at the free room and the release together, so that two callers cannot both
    // fill the same room. A thread taking from the semaphore meanwhile just makes more room.
    std::lock_guard<std::mutex> guard(m_releaseMutex);
    const int room = SemaphoreMax - Semaphore.available();
    // With room for one and a count of 3, one is released and the other two are dropped.
    const int n = std::min(count, room);
    if (n > 0) {
        // Counted first: a wake is never taken before it is counted.
        m_released += n;
        Semaphore.release(n);
    }
}

void TQ7Data::SetModified(bool value)
{
    // Filling the document from a file is no change by the user, so the mark stays as it is.
    if (Loading)
        return;
    // The mark and its panel belong to the GUI thread: a calculation thread hands it over.
    if (TQ7CalcMessageSink* sink = CalcMessageSink()) {
        sink->DocumentModified(*this, value);
        return;
    }
    // IsModified also looks at Prices->Changed, so clearing the mark must clear that too. Setting
    // the mark leaves it alone.
    if (!value)
        Prices->Changed = false;
    Modified = value;
    if (Child)
        Child->SetStatusText(0, value ? QStringLiteral("Zmieniony") : QString());
}

bool TQ7Data::IsModified() const
{
    return Modified || Prices->Changed;
}

void TQ7Data::SetDescription(const QString& text)
{
    // The line breaks are lost here; DescriptionText puts CR LF between the lines and none after
    // the last.
    Description = SplitLines(text);
    Modified = true;
}

QString TQ7Data::DescriptionText() const
{
    return Description.join(QStringLiteral("\r\n"));
}

void TQ7Data::SetPricesActive(bool value)
{
    Flags = value ? (Flags | 0x10) : (Flags & ~0x10);
}

int32_t TQ7Data::NextId()
{
    // Checked before the increment, as overflow of a signed integer is undefined. LastId is the
    // last number given, so the next one is one higher.
    if (LastId == std::numeric_limits<int32_t>::max())
        throw q7::Exception(QStringLiteral("Przepełnienie licznika identyfikatorów węzłów"));
    return ++LastId;
}

void TQ7Data::NoteId(int32_t id)
{
    // Keeps new numbers above the noted ones: with LastId 7, noting 12 makes the next 13, while
    // noting 3 changes nothing.
    if (id > LastId)
        LastId = id;
}

TQ7KjsRow TQ7Data::GetKjsRow(int index) const
{
    if (index < 0 || index >= Kjs->Count())
        throw q7::ERangeError(QStringLiteral("Niepoprawny numer wiersza kosztów jednorazowych sprzętu (%1)").arg(index));
    return Kjs->Rows.at(index);
}

void TQ7Data::FillTree(TQ7TreeItems& treeItems)
{
    if (Nodes->Root)
        AddTreeItems(treeItems, nullptr, Nodes->Root, nullptr);
}

void TQ7Data::AddTreeItems(TQ7TreeItems& treeItems, TQ7TreeItem* parentItem, TQ7Node* node,
                           TQ7TreeItem* beforeItem)
{
    // The item is made before its children, which need it as their parent. beforeItem places the
    // top item of the branch alone; the children are added in list order.
    TQ7TreeItem* item = treeItems.AddItem(parentItem, beforeItem, node->GetCaption(), node);
    node->TreeNode = item;
    if (item)
        item->SetOverlayIndex(node->OverlayIndex());
    for (TQ7Node* child : std::as_const(node->Children))
        AddTreeItems(treeItems, item, child, nullptr);
}

bool TQ7Data::SaveToFile(const QString& fileName)
{
    TQ7SafeSave save(fileName);
    try {
        // An end of the program that begins meanwhile waits for the new file to be in place
        // (not for the boxes after it).
        const q7::TEndHold hold;
        if (!save.Lock())
            throw q7::Exception(save.Failure());
        // The text is made in memory and written whole beside the file before anything is
        // changed: a save that fails keeps the file and its backup as they were. The file
        // takes the estimate's name only once all of it is on the disk.
        QByteArray text;
        {
            QBuffer buffer(&text);
            buffer.open(QIODevice::WriteOnly);
            // Lasts to the end of this block: the tree must not change while it is written, but
            // the calculation need not wait for the disk.
            CalcSuspension suspension(this);
            // The writer is called directly and not through WriteXml, which would clear the
            // modified mark before the file is in place.
            ModelEstimateWriter()(*this, buffer);
        }
        if (!save.WriteAside(text))
            throw q7::Exception(save.Failure());
        // A failed backup does not stop the save; it is told after the save, or together with the
        // error that ended it.
        if (BackupOnSave)
            save.MakeBackup();
        if (!save.PutInPlace())
            throw q7::Exception(save.Failure());
    } catch (const std::exception& e) {
        // The program's own exceptions carry a QString message; the text of others is read as
        // UTF-8.
        QString message = dynamic_cast<const q7::Exception*>(&e) ? static_cast<const q7::Exception&>(e).message()
                                                                  : QString::fromUtf8(e.what());
        if (!save.BackupFailure().isEmpty())
            message += QStringLiteral("\n\r") + save.BackupFailure();
        ErrorBox(QStringLiteral("Niepowodzenie zapisu pliku kosztorysu.\n\r") + message);
        return false;
    }
    SetModified(false);
    if (!save.BackupFailure().isEmpty())
        ErrorBox(QStringLiteral("Niepowodzenie obsługi kopii zapasowej kosztorysu <") + fileName + QStringLiteral(">\n\r")
                 + save.BackupFailure());
    return true;
}

void TQ7Data::SaveToStream(QIODevice& stream)
{
    // Resumed on both ways out, because a suspend left without its resume would keep the
    // calculation stopped for good.
    SuspendCalc();
    try {
        WriteXml(stream);
    } catch (...) {
        ResumeCalc();
        throw;
    }
    ResumeCalc();
}

void TQ7Data::WriteXml(QIODevice& stream)
{
    ModelEstimateWriter()(*this, stream);
    SetModified(false);
}

void TQ7Data::CalculateEstimate(const TChgsRec& charges, TQ7Variant& variant, TChgsResults& results)
{
    StartEstimateRun(*this);
    // The totals are cleared in a copy, so the caller's charges stay untouched. The results are
    // cleared first and then set up from that copy, before the tree adds to them.
    TChgsRec copy = charges;
    ClearChargeTotals(copy);
    ClearResults(results);
    InitResults(results, copy);
    // With no root, or a root of another type, the results stay as InitResults left them.
    if (auto* root = dynamic_cast<TQ7TopNode*>(Nodes->Root))
        root->CalculateChapter(&copy, &variant, results);
}

// ---- Title-page values ----

QString TitleFieldNameFault(const QString& name)
{
    // An empty result means the name can be used; otherwise the text tells why not.
    if (name == QLatin1String("KOSZTORYS"))
        return QStringLiteral("tak nazywa się główny element pliku kosztorysu");
    return XmlNameFault(name);
}

void TQ7Data::WriteTitleValues(QIODevice& stream)
{
    XmlBeginTag(stream, QStringLiteral("WARTOSCI"));
    for (qsizetype i = 0; i < TitleValues.Count(); ++i) {
        const TQ7TitleField& field = TitleValues.Item(i);
        // Written, such a name would leave a file that no longer opens.
        const QString fault = TitleFieldNameFault(field.Name);
        if (!fault.isEmpty()) {
            TraceOut(QStringLiteral("Strona tytułowa: pole <%1> pominięte: %2").arg(ShortValue(field.Name), fault));
            continue;
        }
        // Line breaks of a multi-line field go as character references: an attribute value
        // would have them turned into blanks by the reader.
        const QString value = XmlQuotedAttr(TQ7TitleValues::FieldText(field).trimmed(), true);
        // The attribute travels as part of the tag text, so the closing tag gets the bare name.
        XmlBeginTag(stream, field.Name + QStringLiteral(" wartosc=") + value);
        XmlEndTag(stream, field.Name);
    }
    XmlEndTag(stream, QStringLiteral("WARTOSCI"));
}

void TQ7Data::ReadTitleValues(const pugi::xml_node& element, QStringList* damaged)
{
    // With "Beta" on, the values go through SetTitleValue to the window's title document and
    // damaged is not used.
    if (!SettingIsOne(QStringLiteral("Beta"))) {
        ReadTitleFields(element, damaged);
        return;
    }
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            continue;
        SetTitleValue(XmlNodeName(child), QVariant(GetXmlAttr(child, "wartosc")));
    }
}

void TQ7Data::ReadTitleFields(const pugi::xml_node& element, QStringList* damaged)
{
    const auto tell = [this, damaged](const QString& message) {
        // A reading in progress takes the message before the list does; with neither, the message
        // is dropped.
        if (TQ7NodeReading* reading = TQ7NodeReading::Of(this))
            reading->Damaged(nullptr, message);
        else if (damaged)
            damaged->append(message);
    };
    // The text each field was given first.
    QHash<const TQ7TitleField*, QString> given;
    // Field addresses serve as keys of the map, so no field may be added during this loop. Names
    // without a field are passed over.
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            continue;
        const QString name = XmlNodeName(child);
        TQ7TitleField* field = TitleValues.Find(name);
        if (!field)
            continue;
        const QString text = GetXmlAttr(child, "wartosc");
        // The writer gives each field once, in the page's order: a field given again is no
        // save's, and the value in its place is the first.
        if (const auto first = given.constFind(field); first != given.constEnd()) {
            tell(QStringLiteral("Powtórzona wartość atrybutu wartosc <%1> w węźle <%2>, pozostaje pierwsza <%3>")
                     .arg(ShortValue(text), name, ShortValue(*first)));
            continue;
        }
        // Noted before the conversion, so a second value is refused even when the first was
        // damaged.
        given.insert(field, text);
        QVariant value;
        if (!TitleValueOfText(field->Kind, text, value)) {
            // Taken in its place unseen, a date would be today's and a number 0 at the next save.
            tell(DamagedValueMessage(QStringLiteral("wartosc"), text, name));
        }
        field->Value = field->Kind == TQ7TitleKind::Memo ? QVariant(MemoText(value.toString())) : value;
    }
}

QVariant TQ7Data::GetTitleValue(const QString& name)
{
    if (SettingIsOne(QStringLiteral("Beta"))) {
        // Without a window or its title document the result is an invalid variant, as for an
        // unknown name in TitleField.
        TQ7TitleDoc* doc = Child ? Child->TitleDocument() : nullptr;
        return doc ? doc->GetFieldValue(name) : QVariant();
    }
    return TitleField(name);
}

QVariant TQ7Data::TitleField(const QString& name) const
{
    const TQ7TitleField* field = TitleValues.Find(name);
    if (!field)
        return {};
    // The variant has the type of the field's kind, whatever is stored. A date field without a
    // date gives an invalid variant, a number field a double.
    switch (field->Kind) {
    case TQ7TitleKind::Text:
    case TQ7TitleKind::Memo:
        return QVariant(field->Value.toString());
    case TQ7TitleKind::Date:
        return field->Value.toDate().isValid() ? QVariant(field->Value.toDate()) : QVariant();
    case TQ7TitleKind::Number:
        return QVariant(field->Value.toDouble());
    case TQ7TitleKind::Other:
        break;
    }
    return {};
}

void TQ7Data::SetTitleValue(const QString& name, const QVariant& value)
{
    if (SettingIsOne(QStringLiteral("Beta"))) {
        if (TQ7TitleDoc* doc = Child ? Child->TitleDocument() : nullptr)
            doc->SetFieldValue(name, value);
        return;
    }
    SetTitleField(name, value);
}

void TQ7Data::SetTitleField(const QString& name, const QVariant& value)
{
    TQ7TitleField* field = TitleValues.Find(name);
    if (!field)
        return;
    switch (field->Kind) {
    case TQ7TitleKind::Text:
        field->Value = value.toString();
        break;
    case TQ7TitleKind::Memo:
        field->Value = MemoText(value.toString());
        break;
    case TQ7TitleKind::Date: {
        // No date (an empty text, an invalid date) empties the field; a date it does not keep
        // leaves it as it was.
        if (IsDateValue(value)) {
            const QDate date = value.toDate();
            if (!date.isValid())
                field->Value = QVariant();
            else if (date >= TitleDateMin() && date <= TitleDateMax())
                field->Value = date;
            break;
        }
        QVariant read;
        if (TitleValueOfText(TQ7TitleKind::Date, value.toString(), read))
            field->Value = read;
        break;
    }
    case TQ7TitleKind::Number: {
        // A number that is no amount, or a text that is no number, leaves the field as it was.
        QVariant read;
        // Numbers are checked as they are, without a detour through text. A blank text sets 0, as
        // TitleValueOfText takes it for an empty number.
        if (IsNumberValue(value)) {
            if (IsAmount(value.toDouble()))
                field->Value = KeptTitleAmount(value.toDouble());
        } else if (TitleValueOfText(TQ7TitleKind::Number, value.toString(), read)) {
            field->Value = read;
        }
        break;
    }
    case TQ7TitleKind::Other:
        break;
    }
}

void TQ7Data::TitleValuesToDoc(TQ7FormValues& doc)
{
    for (qsizetype i = 0; i < TitleValues.Count(); ++i) {
        const TQ7TitleField& field = TitleValues.Item(i);
        QVariant value;
        switch (field.Kind) {
        case TQ7TitleKind::Text:
        case TQ7TitleKind::Memo: value = field.Value.toString(); break;
        case TQ7TitleKind::Date:
            // A field without a date prints empty, not as the engine's day 0.
            value = field.Value.toDate().isValid() ? QVariant(field.Value.toDate()) : QVariant(QString());
            break;
        case TQ7TitleKind::Number: value = field.Value.toDouble(); break;
        case TQ7TitleKind::Other: value = QStringLiteral("*******"); break;
        }
        doc.SetValue(field.Name, value);
    }
}

TQ7EstimateWriter ModelEstimateWriter()
{
    // Asked for at each save, so a writer set later serves the next save.
    return g_estimateWriter ? g_estimateWriter : &WriteEstimateFile;
}

TQ7EstimateWriter SetModelEstimateWriter(TQ7EstimateWriter writer)
{
    // The previous writer is returned so that the caller can put it back. It may be null, and
    // setting null brings back WriteEstimateFile.
    const TQ7EstimateWriter previous = g_estimateWriter;
    g_estimateWriter = writer;
    return previous;
}
