/*
 * Moves one catalogue between a .q7k XML file and the SQL base, in both directions. Reading parses
 * the whole file into memory, lets the user confirm the head data in a dialog, then stores
 * register inputs, chapters and tables through one TKnrStore; dialog and store share one
 * transaction, so cancelling or a failed store undoes both. The inputs have to go in before the
 * tables, because a norm is linked to its input by the register id looked up at that moment.
 * Writing walks the catalogue's rows in symbol order, gathers the inputs and work lists its tables
 * use, and puts those after the chapters. The save dialog runs that writer when OK is pressed,
 * through a file that replaces the old one only when complete.
 */
#include "Q7CKnrFile.h"

#include "Q7CKnr.h"

#include <OxBoxes.h>
#include <Oxutil.h>
#include <OxutilWords.h>
#include <Q7CDataSql.h>
#include <Q7CDbTexts.h>
#include <Q7CKnrCatalogues.h>
#include <Q7CKnrLink.h>
#include <Q7CKnrText.h>
#include <Q7CRegWindow.h>
#include <Q7CSystem.h>
#include <Q7CUnits.h>
#include <Q7CXml.h>
#include <q7/codec.h>
#include <q7/exception.h>
#include <q7/modal.h>
#include <q7/prompts.h>
#include <q7/replacefile.h>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

namespace {

// Holds the one callback that SetKnrChooserReset stores and ReadKnrFile calls. It is returned by
// reference so that both work on the same object. Until something is set it is an empty
// std::function, and calling that would throw, so it has to be tested before the call.
std::function<void()>& ChooserReset()
{
    static std::function<void()> reset;
    return reset;
}

// ---- Storing ----

class TKnrStore {
public:
    // Keeps references only: the database and the transaction must outlive the store. The store
    // neither starts nor ends the transaction; ReadKnrFile commits or rolls back.
    TKnrStore(TFQ7CDataSql& sql, TFbTransaction& tr) : m_db(sql.Q7CDatabase), m_tr(tr) {}

    // Hands out one procedure object per name, made at the first request and reused for every
    // later row. Its parameters are cleared each time, so no value of the previous row can slip
    // into the next. The reference is therefore shared: read a result before asking for the same
    // name again.
    TFbStoredProc& Proc(const QString& name)
    {
        auto& p = m_procs[name];
        if (!p)
            p = std::make_unique<TFbStoredProc>(m_db, m_tr, name);
        p->ClearParams();
        return *p;
    }

    // Runs a statement that returns no rows. Parameters are bound by position from 0, so params
    // must follow the order of the question marks in text.
    void Exec(const QString& text, const QList<TFbParam>& params)
    {
        TFbQuery q(m_db, m_tr);
        q.SetSQL(text);
        for (int i = 0; i < params.size(); ++i)
            q.SetParam(i, params[i]);
        q.ExecSQL();
    }

    // The register id of a code, 0 when the register does not hold it.
    int RmsId(const TRmsCode& code)
    {
        // A register entry is found by three values together: kind, trimmed code and number. The
        // code is trimmed here just as Inputs trims it when inserting, so an entry added from the
        // file is found again by its norms.
        TFbStoredProc& p = Proc(QStringLiteral("RMS_GETBYSYMBOL"));
        p.SetParam(QStringLiteral("RMS_TYPE"), TFbParam::Integer(code.Kind));
        p.SetParam(QStringLiteral("RMS_ETO"), TFbParam::String(code.Code.trimmed()));
        p.SetParam(QStringLiteral("RMS_PFX"), TFbParam::Integer(code.Number));
        p.ExecProc();
        return p.ParamByName(QStringLiteral("RMS_ID")).AsInteger();
    }

    // Adds to the register those inputs of the file that it lacks, creating their groups where
    // needed. Entries already there are not updated, so loading a catalogue cannot change the name
    // or unit of an input that other catalogues use.
    void Inputs(const std::vector<TQ7KnrInput>& inputs)
    {
        for (const TQ7KnrInput& in : inputs) {
            TRmsCode code;
            ParseNakCodeOfKind(in.Kind, in.Code, code);
            if (RmsId(code) > 0)
                continue;   // an input the register holds keeps its data
            int group = 0;
            {
                TFbQuery q(m_db, m_tr);
                // Groups are matched by name with letter case ignored: "Kable" in the file finds
                // "KABLE" in the table. If several rows match, the first one returned is taken.
                q.SetSQL(QStringLiteral("select HAD_ID from HAD where upper(HAD_NAME) = ?"));
                q.SetParam(0, TFbParam::String(in.Group.toUpper()));
                q.Open();
                if (!q.Eof())
                    group = q.Field(0).AsInteger();
                q.Close();
            }
            // No group of that name yet: one is created with the kind of the current input. The
            // lookup above runs in the same transaction, so the next input naming this group finds
            // the new row instead of creating a second one.
            if (group == 0) {
                TFbStoredProc& h = Proc(QStringLiteral("HAD_INSERT"));
                h.SetParam(QStringLiteral("HAD_NAME"), TFbParam::String(in.Group));
                h.SetParam(QStringLiteral("HAD_TYPE"), TFbParam::Integer(in.Kind));
                h.ExecProc();
                group = h.ParamByName(QStringLiteral("HAD_ID")).AsInteger();
            }
            TFbStoredProc& r = Proc(QStringLiteral("RMS_INSERT"));
            r.SetParam(QStringLiteral("RMS_HADID"), TFbParam::Integer(group));
            r.SetParam(QStringLiteral("RMS_TYPE"), TFbParam::Integer(in.Kind));
            r.SetParam(QStringLiteral("RMS_ETO"), TFbParam::String(code.Code.trimmed()));
            r.SetParam(QStringLiteral("RMS_PFX"), TFbParam::Integer(code.Number));
            // A blank unit is stored as 0 without asking UnitCode.
            r.SetParam(QStringLiteral("RMS_UNIT"), TFbParam::Integer(in.Unit.trimmed().isEmpty() ? 0 : UnitCode(in.Unit.trimmed())));
            r.SetParam(QStringLiteral("RMS_DETAILS"), TFbParam::String(in.Name));
            r.SetParam(QStringLiteral("RMS_FLAGS"), TFbParam::Integer(0));
            r.SetParam(QStringLiteral("RMS_STATE"), TFbParam::String(QStringLiteral("U")));
            r.ExecProc();
        }
    }

    // Looks a chapter or table up by its symbol within one catalogue. Callers take a result below
    // 1 as "not there".
    int TabBySymbol(int catalogue, const QString& symbol)
    {
        TFbStoredProc& p = Proc(QStringLiteral("TAB_GETBYSYMBOL"));
        p.SetParam(QStringLiteral("TAB_KNRID"), TFbParam::Integer(catalogue));
        p.SetParam(QStringLiteral("TAB_SYMBOL"), TFbParam::String(symbol));
        p.ExecProc();
        return p.ParamByName(QStringLiteral("TAB_ID")).AsInteger();
    }

    // Adds one TAB row and returns its new id, which the caller needs as the parent of the rows
    // below it. Type "0" is a chapter and "5" a table; parent 0 puts the row at the top level.
    int InsertTab(const QString& type, int parent, int catalogue, const QString& symbol, const QString& title)
    {
        TFbStoredProc& p = Proc(QStringLiteral("TAB_INSERT"));
        p.SetParam(QStringLiteral("TAB_TYPE"), TFbParam::String(type));
        p.SetParam(QStringLiteral("TAB_TABID"), TFbParam::Integer(parent));
        p.SetParam(QStringLiteral("TAB_KNRID"), TFbParam::Integer(catalogue));
        p.SetParam(QStringLiteral("TAB_SYMBOL"), TFbParam::String(symbol));
        p.SetParam(QStringLiteral("TAB_DEF"), TFbParam::String(QStringLiteral("0")));
        p.SetParam(QStringLiteral("TAB_PFX"), TFbParam::String(QString()));
        p.SetParam(QStringLiteral("TAB_TITLE"), TFbParam::String(title));
        p.ExecProc();
        return p.ParamByName(QStringLiteral("TAB_ID")).AsInteger();
    }

    // The chapters and tables in document order, each under the id of its chapter. The walk
    // keeps its own list of open chapters: a deep file costs no stack.
    void Nodes(const std::vector<TQ7KnrNode>& top, int catalogue, uint8_t mode)
    {
        // One level of the walk: the list being gone through, the index of its next node, and the
        // id under which its nodes are stored.
        struct Open {
            const std::vector<TQ7KnrNode>* nodes;
            size_t next;
            int id;
        };
        // The walk starts with the top list under id 0. For a chapter A holding table T, followed
        // by chapter B: A is stored with parent 0 and its children are pushed with A's id, T is
        // stored under A, the finished level is popped, and the top level goes on with B, again
        // with parent 0.
        std::vector<Open> open{{&top, 0, 0}};
        while (!open.empty()) {
            Open& level = open.back();
            if (level.next == level.nodes->size()) {
                open.pop_back();
                continue;
            }
            // The index moves on before anything is pushed, so the level resumes behind this node.
            // The push below may reallocate the vector and leave level dangling, so level must not
            // be used after it; the node itself lives in the parsed file and stays valid.
            const TQ7KnrNode& n = (*level.nodes)[level.next++];
            const int parent = level.id;
            if (n.Table) {
                Table(n, catalogue, parent, mode);
            } else {
                const int id = Chapter(n, catalogue, parent, mode);
                open.push_back({&n.Children, 0, id});
            }
        }
    }

    // Stores a chapter and returns its id. When updating, a chapter with the same symbol is
    // changed in place and keeps its id, so rows already stored under it stay attached even if the
    // file does not mention them. In the other modes no lookup is made and a row is inserted.
    int Chapter(const TQ7KnrNode& n, int catalogue, int parent, uint8_t mode)
    {
        const int found = mode == lmUpdateTables ? TabBySymbol(catalogue, n.Symbol) : 0;
        if (found < 1)
            return InsertTab(QStringLiteral("0"), parent, catalogue, n.Symbol, n.Title);
        TFbStoredProc& p = Proc(QStringLiteral("TAB_UPDATE"));
        p.SetParam(QStringLiteral("TAB_ID"), TFbParam::Integer(found));
        p.SetParam(QStringLiteral("TAB_TYPE"), TFbParam::String(QStringLiteral("0")));
        p.SetParam(QStringLiteral("TAB_TABID"), TFbParam::Integer(parent));
        p.SetParam(QStringLiteral("TAB_KNRID"), TFbParam::Integer(catalogue));
        p.SetParam(QStringLiteral("TAB_SYMBOL"), TFbParam::String(n.Symbol));
        p.SetParam(QStringLiteral("TAB_DEF"), TFbParam::String(QStringLiteral("0")));
        p.SetParam(QStringLiteral("TAB_PFX"), TFbParam::String(QString()));
        p.SetParam(QStringLiteral("TAB_TITLE"), TFbParam::String(n.Title));
        p.ExecProc();
        return found;
    }

    // Stores a table with its questions, norms and variants. Unlike a chapter, a table is not
    // changed in place when updating: the row of the same symbol is deleted and a new one
    // inserted, so its TAB_ID changes.
    void Table(const TQ7KnrNode& n, int catalogue, int parent, uint8_t mode)
    {
        if (mode == lmUpdateTables) {
            const int old = TabBySymbol(catalogue, n.Symbol);
            if (old > 0)
                Exec(QStringLiteral("delete from TAB where TAB_ID = ?"), {TFbParam::Integer(old)});
        }
        const int tab = InsertTab(QStringLiteral("5"), parent, catalogue, n.Symbol, n.Title);
        for (const TQ7KnrQuestion& q : n.Questions) {
            TFbStoredProc& p = Proc(QStringLiteral("SUR_INSERT"));
            p.SetParam(QStringLiteral("SUR_TABID"), TFbParam::Integer(tab));
            p.SetParam(QStringLiteral("SUR_QUEST"), TFbParam::String(q.Quest));
            p.SetParam(QStringLiteral("SUR_UNIT"), TFbParam::Integer(q.Unit));
            p.SetParam(QStringLiteral("SUR_GROUP"), TFbParam::Integer(q.Group));
            p.SetParam(QStringLiteral("SUR_QNT"), TFbParam::Float(q.Quantity));
            p.ExecProc();
        }
        // Norms are numbered from 1 in file order, and unregistered ones take a number too, so
        // NAK_POS has no gaps.
        int pos = 0;
        for (const TQ7KnrNorm& k : n.Norms) {
            // 0 marks a norm without a register entry. WriteKnrCatalogue relies on this and
            // collects only ids above 0.
            int rms = 0;
            // A norm of an input outside the register ("-0": no code) stays unregistered.
            if (!k.Code.isEmpty() && !k.Code.startsWith(u'-')) {
                TRmsCode code;
                ParseNakCode(k.Letter, k.Code, code);
                rms = RmsId(code);
            }
            TFbStoredProc& p = Proc(QStringLiteral("NAK_INSERT"));
            p.SetParam(QStringLiteral("NAK_POS"), TFbParam::Integer(++pos));
            p.SetParam(QStringLiteral("NAK_TABID"), TFbParam::Integer(tab));
            p.SetParam(QStringLiteral("NAK_TYPE"), TFbParam::Integer(k.Type));
            p.SetParam(QStringLiteral("NAK_NORM"), TFbParam::Float(k.Norm));
            p.SetParam(QStringLiteral("NAK_GROUP"), TFbParam::Integer(k.Group));
            p.SetParam(QStringLiteral("NAK_FLAGS"), TFbParam::Integer(k.Flags));
            p.SetParam(QStringLiteral("NAK_RMSID"), TFbParam::Integer(rms));
            p.ExecProc();
        }
        for (const TQ7KnrVariant& v : n.Variants) {
            TFbStoredProc& p = Proc(QStringLiteral("VAR_INSERT"));
            p.SetParam(QStringLiteral("VAR_TABID"), TFbParam::Integer(tab));
            p.SetParam(QStringLiteral("VAR_TYPE"), TFbParam::Integer(v.Type));
            p.SetParam(QStringLiteral("VAR_NAME"), TFbParam::String(v.Name));
            p.SetParam(QStringLiteral("VAR_TEXT"), TFbParam::String(v.Text));
            p.SetParam(QStringLiteral("VAR_LIST"), TFbParam::String(v.List));
            p.ExecProc();
        }
    }

private:
    TFbDatabase& m_db;
    TFbTransaction& m_tr;
    // Prepared procedures by name. They refer to m_db and m_tr and are freed with the store.
    std::map<QString, std::unique_ptr<TFbStoredProc>> m_procs;
};

// The texts of a catalogue file that hold a character outside Windows-1250, which the
// database's columns do not keep: each once, in the order the program writes them. The
// catalogue's own data is not among them: its dialog refuses such a text, to be changed there.
QList<TFbChangedText> TextsOutsideTheCodePage(const TQ7KnrFile& f)
{
    // Compared by the whole change record, so a text used in several tables is reported once, at
    // the place where it was first met.
    QList<TFbChangedText> found;
    const auto look = [&found](const QString& text) {
        if (const auto changed = TFbChangedText::Of(text); changed && !found.contains(*changed))
            found << *changed;
    };
    // The chapters nest no deeper than the reader takes a file.
    std::vector<const TQ7KnrNode*> nodes;
    // The vector is used as a stack, so nodes are pushed last to first. With elements A and B, B
    // is pushed and then A; A is popped first, and its children go on top of B, so they are all
    // visited before B. That gives document order without recursion.
    for (auto it = f.Elements.rbegin(); it != f.Elements.rend(); ++it)
        nodes.push_back(&*it);
    while (!nodes.empty()) {
        const TQ7KnrNode* node = nodes.back();
        nodes.pop_back();
        look(node->Symbol);
        look(node->Title);
        for (const TQ7KnrQuestion& q : node->Questions)
            look(q.Quest);
        for (const TQ7KnrNorm& n : node->Norms)
            look(n.Code);
        for (const TQ7KnrVariant& v : node->Variants) {
            look(v.Name);
            look(v.Text);
            look(v.List);
        }
        for (auto it = node->Children.rbegin(); it != node->Children.rend(); ++it)
            nodes.push_back(&*it);
    }
    for (const TQ7KnrInput& in : f.Inputs) {
        look(in.Code);
        look(in.Unit);
        look(in.Name);
        look(in.Group);
    }
    return found;
}

// Splits a text so that no "]]>" ends the CDATA section early.
QByteArray CDataBody(const QByteArray& bytes)
{
    // Example: "a]]>b" becomes "a]]]]><![CDATA[>b". The first section then ends after "a]]" and a
    // second one starts with ">b", so a parser that joins the two gets the original text back.
    QByteArray out = bytes;
    out.replace("]]>", "]]]]><![CDATA[>");
    return out;
}

}

// Replaces the callback set earlier; an empty function switches the notification off.
void SetKnrChooserReset(std::function<void()> reset)
{
    ChooserReset() = std::move(reset);
}

// catalogueId is assigned only on the way to returning true. Each earlier return leaves the
// caller's value as it was.
bool ReadKnrFile(TFQ7CDataSql& sql, const QString& fileName, int& catalogueId, QWidget* owner)
{
    TQ7KnrFile f;
    {
        // The file is open only within this block, so it is closed again before the dialog waits
        // for the user.
        QFile file(fileName);
        if (!file.exists()) {
            ErrorBox(QStringLiteral("Nie odnaleziono pliku katalogu <") + fileName + QLatin1Char('>'));
            return false;
        }
        if (!file.open(QIODevice::ReadOnly)) {
            ErrorBox(QStringLiteral("Błąd (") + QString::number(int(file.error())) + QStringLiteral(" otwarcia pliku katalogu <") +
                     fileName + QLatin1Char('>'));
            return false;
        }
        const QByteArray bytes = file.readAll();
        // Only XML errors are turned into a box here; other exceptions pass to the caller, and no
        // transaction exists yet at this point. The hourglass belongs to the try block and is gone
        // before the box opens.
        try {
            TQ7CHourglass wait;
            f = ParseKnrFile(bytes, fileName);
        } catch (const EXmlError& e) {
            ErrorBox(QStringLiteral("Błąd (") + QString::number(e.Code) + QStringLiteral(" otwarcia pliku katalogu <") + fileName +
                     QStringLiteral(">\n") + e.message());
            return false;
        }
    }

    // Told once, before anything is stored (the catalogue's data can still be declined).
    if (const QList<TFbChangedText> changed = TextsOutsideTheCodePage(f); !changed.isEmpty())
        InfoBox(ChangedTextsNote(StoredTextsLead(QStringLiteral("katalogu <%1>").arg(f.Symbol.trimmed())), changed));

    TFbTransaction tr(sql.Q7CDatabase);
    // Started before the dialog opens because the dialog writes the catalogue's head through this
    // transaction.
    tr.StartTransaction();
    TFQ7CKnrAdd dialog(sql, owner);
    dialog.WriteTransaction = &tr;
    // Only the starting mode. It is read again after the dialog closes, since the answer there
    // decides whether tables are added, updated or replaced.
    dialog.LoadMode = lmNew;
    dialog.edKnrSymbol->setText(f.Symbol.trimmed());
    dialog.edKnrSign->setText(f.Sign.trimmed());
    dialog.edKnrName->setText(f.Name.trimmed());
    dialog.edKnrVendor->setText(f.Vendor.trimmed());
    dialog.edKnrIssue->setText(f.Issue.trimmed());
    dialog.edKnrVersion->setText(f.Version.trimmed());
    dialog.edKnrGroup->setText(f.Group.trimmed());
    dialog.cbKnrActive->setChecked(true);
    if (q7::runModal(dialog) != QDialog::Accepted) {
        tr.Rollback();
        return false;
    }
    // Id and designation are taken from the dialog, not from f, because the user may have changed
    // what the file proposed.
    const int id = dialog.CatalogueId;
    const QString sign = dialog.edKnrSign->text().trimmed();
    try {
        TQ7CHourglass wait;
        TKnrStore store(sql, tr);
        // Replacing empties the catalogue first, but leaves its KNR row. As the delete is part of
        // the same transaction, a later failure brings the old tables back.
        if (dialog.LoadMode == lmReplace)
            store.Exec(QStringLiteral("delete from TAB where TAB_KNRID = ?"), {TFbParam::Integer(id)});
        store.Inputs(f.Inputs);
        store.Nodes(f.Elements, id, dialog.LoadMode);
        tr.Commit();
    } catch (const q7::Exception& e) {
        // Nothing of the file stays: neither its tables nor the head the dialog wrote.
        if (tr.InTransaction())
            tr.Rollback();
        ErrorBox(QStringLiteral("Niepowodzenie wczytywania pliku katalogu <") + fileName + QStringLiteral(">.\n") + e.message());
        InvalidateKnrList();
        return false;
    }
    InvalidateKnrList();
    if (ChooserReset())
        ChooserReset()();
    // The page is a plain file outside the transaction, so it is written only after the commit. If
    // it cannot be written, SaveKnrDescription shows that in a box, and the catalogue still counts
    // as stored.
    if (f.Description) {
        // A designation that could name a file outside the folder gets no page.
        const QString page = CatalogueDescriptionName(sign);
        if (!page.isEmpty())
            SaveKnrDescription(CatalogueDescriptionFolder(), page, *f.Description);
    }
    catalogueId = id;
    return true;
}

// ---- Writing ----

TQ7KnrWriter::TQ7KnrWriter(QIODevice& out) : m_out(out)
{
    // The indent is set by a call that does not take the device, before the first output. The
    // declaration goes out straight away, so creating a writer already puts text on the device.
    SetXmlIndent(true, 2);
    WriteXmlHeader(m_out);
}

void TQ7KnrWriter::Begin(const QString& tag, const Attributes& attributes)
{
    // Tag and attributes are joined into one text: tag ELEMENT with symbol " 0101 " gives ELEMENT,
    // a space, symbol= and the quoted value 0101. The class keeps no list of open tags, so callers
    // must pair each Begin with an End of the same name, innermost first.
    QString text = tag;
    for (const auto& [name, value] : attributes)
        text += u' ' + QLatin1String(name) + u'=' + XmlQuotedAttr(value.trimmed(), true);
    XmlBeginTag(m_out, text);
}

void TQ7KnrWriter::End(const QString& tag) { XmlEndTag(m_out, tag); }

void TQ7KnrWriter::Lines(const QString& text) { WriteXmlLines(m_out, text); }

void SaveKnrDescription(const QString& folder, const QString& page, const QString& html)
{
    QDir().mkpath(folder);
    const QString name = QDir(folder).filePath(page);
    q7::TReplaceFile out(name);
    // A character outside Windows-1250 as its reference, which the page keeps.
    QByteArray bytes;
    q7::appendCp1250Refs(bytes, html);
    if (!out.Replace(bytes))
        ErrorBox(out.ErrorString());
}

void SaveKnrFile(const QString& fileName, const std::function<void(QIODevice&)>& write)
{
    // The proposed folder (the estimates folder) may not exist yet.
    ForceFileFolder(fileName);
    // The text goes to the replacement's own device, and fileName is touched only by Commit. An
    // exception leaving this function before that keeps the old file.
    q7::TReplaceFile file(fileName);
    if (!file.Open())
        throw q7::Exception(file.ErrorString());
    try {
        // Two kinds of failure can come out of write. If the file reports no failed step, the
        // exception is the writer's own, such as an empty catalogue, and goes on to the caller. If
        // the file did fail, the exception is dropped in favour of the file's own error text.
        write(file.Device());
    } catch (...) {
        // A write the disk refused ends the writer too: the file's own failure is told below.
        if (file.FailedStep() == q7::TReplaceFile::Step::None)
            throw;
    }
    if (!file.Commit())
        throw q7::Exception(file.ErrorString());
}

// Goes through the rows once. While tables are written, the register ids and work-list codes they
// use are collected, and the sections NAKLADY and LISTY_ROBOT are made from those, so they can
// only come after the loop.
void WriteKnrCatalogue(QIODevice& out, TFQ7CDataSql& sql, const TQ7KnrHead& head, TQ7CKnrSource* workLists,
                       const std::function<void(int, int)>& progress)
{
    sql.RefreshMainTransaction();
    TFbDatabase& db = sql.Q7CDatabase;
    TFbTransaction& tr = sql.Q7CTransaction;
    // Counted first: an empty catalogue writes nothing at all.
    int total = 0;
    {
        TFbQuery q(db, tr);
        q.SetSQL(QStringLiteral("select count(*) from TAB where TAB_KNRID = ?"));
        q.SetParam(0, TFbParam::Integer(head.Id));
        q.Open();
        total = q.Eof() ? 0 : q.Field(0).AsInteger();
        q.Close();
    }
    // Has to be checked before the writer is created, because its constructor already writes the
    // declaration. The same count is the total for the progress calls, so chapters are included in
    // it.
    if (total == 0)
        throw q7::Exception(QStringLiteral("Katalog <%1> jest pusty").arg(head.Symbol));
    QString vendor, issue, version, group;
    {
        // TQ7KnrHead carries only id, symbol, designation and name; the other head values are read
        // from the KNR row. Without a row they stay empty and are written as empty attributes.
        TFbQuery q(db, tr);
        q.SetSQL(QStringLiteral("select KNR_VENDOR, KNR_ISSUE, KNR_VERSION, KNR_GROUP from KNR where KNR_ID = ?"));
        q.SetParam(0, TFbParam::Integer(head.Id));
        q.Open();
        if (!q.Eof()) {
            vendor = q.Field(0).AsString().trimmed();
            issue = q.Field(1).AsString().trimmed();
            version = q.Field(2).AsString().trimmed();
            group = q.Field(3).AsString().trimmed();
        }
        q.Close();
    }
    TQ7KnrWriter w(out);
    w.Begin(QStringLiteral("KATALOG"), {{"symbol", head.Symbol}, {"oznaczenie", head.Sign}, {"opis", head.Name},
                                        {"wydawca", vendor}, {"wydanie", issue}, {"wersja", version}, {"grupa", group}});

    // Register ids and work-list codes as sorted texts, letter case ignored.
    std::map<QString, int> inputs, lists;
    // The maps are ordered by text, not by number: id 10 comes before id 9. emplace leaves an
    // existing key alone, so an input used by many tables is written once.
    auto sortKey = [](const QString& s) { return s.toUpper(); };
    // Nesting is rebuilt from symbol lengths, not from TAB_TABID, and depends on the query's order
    // by TAB_SYMBOL. Example: chapters 01, 0101, 0102, 02. 0101 opens inside 01; 0102 has length 4
    // and closes 0101 but not 01; 02 has length 2 and closes both 0102 and 01.
    std::vector<int> open;   // symbol lengths of the chapters open, innermost last
    TFbQuery tabs(db, tr);
    tabs.SetSQL(QStringLiteral("select TAB_ID, TAB_TYPE, TAB_SYMBOL, TAB_TITLE from TAB where TAB_KNRID = ? order by TAB_SYMBOL"));
    tabs.SetParam(0, TFbParam::Integer(head.Id));
    tabs.Open();
    int done = 0;
    for (; !tabs.Eof(); tabs.Next()) {
        if (progress)
            progress(++done, total);
        const int tabId = tabs.Field(0).AsInteger();
        const QString s = tabs.Field(2).AsString().trimmed();
        // Each type other than "5" is treated as a chapter. A table closes nothing: it is written
        // into the innermost chapter open at that moment.
        if (tabs.Field(1).AsString().trimmed() != QLatin1String("5")) {
            // A chapter closes every open chapter whose symbol is not shorter than its own.
            while (!open.empty() && s.size() <= open.back()) {
                w.End(QStringLiteral("ELEMENT"));
                open.pop_back();
            }
            w.Begin(QStringLiteral("ELEMENT"), {{"symbol", s}, {"tytul", tabs.Field(3).AsString()}});
            open.push_back(int(s.size()));
            continue;
        }
        QString body;
        // The body is read before the start tag is written, so a table that fails is told and left
        // out whole, without a half-written POZYCJA. Its norms and work lists are not collected
        // either.
        if (sql.GetKnrPosBody(tabId, body) != 0) {
            ErrorBoxFmt(QStringLiteral("Błąd odczytu tabeli <%s>."), {s});
            continue;
        }
        w.Begin(QStringLiteral("POZYCJA"));
        w.Lines(body);
        if (workLists) {
            QString list;
            if (workLists->GetPosLro(head.Symbol, s, list) > 0) {
                w.Lines(QStringLiteral("<LISTA_ROBOT>") + XmlEscape(list.simplified()) + QStringLiteral("</LISTA_ROBOT>"));
                // The codes may be separated by blanks, commas, semicolons or line breaks. From
                // "12, 15;x" the numbers 12 and 15 are collected for LISTY_ROBOT; x is not a
                // number and stays only in the LISTA_ROBOT text.
                for (const QString& code : list.split(QRegularExpression(QStringLiteral("[ ,;\\r\\n\\t]+")), Qt::SkipEmptyParts)) {
                    bool ok = false;
                    const int n = code.toInt(&ok);
                    if (ok)
                        lists.emplace(sortKey(code), n);
                }
            }
        }
        w.End(QStringLiteral("POZYCJA"));
        TFbQuery naks(db, tr);
        naks.SetSQL(QStringLiteral("select NAK_RMSID from NAK where NAK_TABID = ?"));
        naks.SetParam(0, TFbParam::Integer(tabId));
        for (naks.Open(); !naks.Eof(); naks.Next()) {
            const int id = naks.Field(0).AsInteger();
            if (id > 0)
                inputs.emplace(QString::number(id), id);
        }
        naks.Close();
    }
    tabs.Close();
    // After the last row the chapters along the last branch are still open; without these end
    // tags, NAKLADY would land inside them.
    while (!open.empty()) {
        w.End(QStringLiteral("ELEMENT"));
        open.pop_back();
    }

    w.Begin(QStringLiteral("NAKLADY"));
    TFbQuery rms(db, tr);
    // An input without a group is written too (with an empty group).
    rms.SetSQL(QStringLiteral("select RMS_TYPE, RMS_ETO, RMS_PFX, RMS_UNIT, RMS_DETAILS, HAD_NAME from RMS left join HAD on "
                              "RMS_HADID = HAD_ID where RMS_ID = ?"));
    // One query serves all inputs with a new parameter each time, and is closed before the next
    // round opens it. An id with no RMS row writes nothing.
    for (const auto& [key, id] : inputs) {
        rms.SetParam(0, TFbParam::Integer(id));
        rms.Open();
        if (!rms.Eof()) {
            // Code and number are joined with a hyphen: RMS_ETO "123" and RMS_PFX 4 give "123-4".
            const QString code = rms.Field(1).AsString().trimmed() + u'-' + QString::number(rms.Field(2).AsInteger());
            w.Begin(QStringLiteral("RMS"), {{"typ", QString::number(rms.Field(0).AsInteger())}, {"kod", code},
                                            {"jm", UnitName(rms.Field(3).AsInteger())}, {"nazwa", rms.Field(4).AsString()},
                                            {"grupa", rms.Field(5).AsString()}});
            w.End(QStringLiteral("RMS"));
        }
        rms.Close();
    }
    w.End(QStringLiteral("NAKLADY"));

    w.Begin(QStringLiteral("LISTY_ROBOT"));
    // lists is filled only when a work-list library was given, so without one the section is
    // written with no entries.
    for (const auto& [key, n] : lists) {
        QString text;
        if (workLists)
            workLists->GetRoByCode(n, text);
        w.Begin(QStringLiteral("LRO"), {{"kod", QString::number(n)}, {"opis", text}});
        w.End(QStringLiteral("LRO"));
    }
    w.End(QStringLiteral("LISTY_ROBOT"));

    // The page is looked up by designation, the same way ReadKnrFile names it when storing. No
    // usable name, or a page that cannot be opened, simply means a file without OPIS.
    const QString page = CatalogueDescriptionName(head.Sign);
    QFile description(page.isEmpty() ? QString() : QDir(CatalogueDescriptionFolder()).filePath(page));
    if (!page.isEmpty() && description.open(QIODevice::ReadOnly)) {
        w.Begin(QStringLiteral("OPIS"));
        // Written straight to the device, past the writer: Lines would trim the page's lines and
        // drop the empty ones, while here its bytes stay as they are apart from the split in
        // CDataBody.
        out.write("<![CDATA[");
        out.write(CDataBody(description.readAll()));
        out.write("]]>\r");
        w.End(QStringLiteral("OPIS"));
    }
    w.End(QStringLiteral("KATALOG"));
}

// ---- Save dialog ----

TFQ7CSaveKnr::TFQ7CSaveKnr(TFQ7CDataSql& sql, QWidget* parent) : QDialog(parent), m_sql(sql)
{
    setObjectName(QStringLiteral("FQ7CSaveKnr"));
    setWindowTitle(QStringLiteral("Zapis katalogu do pliku"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("&Plik katalogu"), this);
    edFileName = new QLineEdit(this);
    edFileName->setObjectName(QStringLiteral("edFileName"));
    label->setBuddy(edFileName);
    auto* choose = new QToolButton(this);
    choose->setObjectName(QStringLiteral("edFileNameButton"));
    choose->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    connect(choose, &QToolButton::clicked, this, [this] {
        q7::FileRequest req;
        req.caption = QStringLiteral("Nazwa pliku z katalogiem");
        req.defaultExt = QStringLiteral("q7k");
        req.filter = QStringLiteral("Katalogi (*.q7k)|*.q7k|Wszystkie pliki (*.*)|*.*");
        req.fileName = edFileName->text();
        req.overwritePrompt = true;
        // No value comes back when the chooser is cancelled, and the edit then keeps its text.
        if (const auto f = q7::prompts().saveFileName(req))
            edFileName->setText(*f);
    });
    auto* row = new QHBoxLayout;
    row->addWidget(edFileName, 1);
    row->addWidget(choose);
    layout->addWidget(label);
    layout->addLayout(row);
    Gauge = new QProgressBar(this);
    Gauge->setObjectName(QStringLiteral("Gauge"));
    // Only a range to start with: WriteCatalogue sets the maximum to the real number of rows at
    // its first progress call.
    Gauge->setRange(0, 999999);
    Gauge->setValue(0);
    layout->addWidget(Gauge);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("btnOk"));
    ok->setDefault(true);
    // QDialog::accept calls the virtual done, and that is where the file gets saved.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* close = new QPushButton(QStringLiteral("&Zamknij"), this);
    close->setObjectName(QStringLiteral("btnClose"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(ok);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    setMinimumWidth(420);
}

void TFQ7CSaveKnr::SetCatalogueSymbol(const QString& symbol)
{
    CatalogueSymbol = symbol;
    // A slash is added only when the folder lacks one: "C:/dane" and symbol "KNR5" give
    // "C:/dane/KNR5.q7k". With no folder set, the bare file name is proposed, not a path from the
    // root.
    QString folder = SystemFolders.EstimatesDir;
    if (!folder.isEmpty() && !folder.endsWith(u'/'))
        folder += u'/';
    edFileName->setText(SetFileExt(folder + symbol, QStringLiteral("q7k")));
}

bool TFQ7CSaveKnr::WriteCatalogue(QIODevice& stream)
{
    // The members are filled by position: id, symbol, designation, name. The caller must have set
    // the dialog's catalogue fields before this runs.
    TQ7KnrHead head{CatalogueId, CatalogueSymbol, CatalogueSign, CatalogueName};
    WriteKnrCatalogue(stream, m_sql, head, WorkLists, [this](int done, int total) {
        Gauge->setMaximum(total);
        Gauge->setValue(done);
        // Lets the bar repaint during the long loop. User input is held back, so OK or Zamknij
        // cannot be pressed again while the file is being written.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
    return true;
}

bool TFQ7CSaveKnr::SaveCatalogueFile()
{
    // Back to the start, since the dialog stays open after a failure and a second try would
    // otherwise begin with a half-filled bar.
    Gauge->setRange(0, 999999);
    Gauge->setValue(0);
    const QString name = SetFileExt(edFileName->text().trimmed(), QStringLiteral("q7k"));
    TQ7CHourglass wait;
    // Failures come out as exceptions, so the return value below is reached only after the file
    // was committed.
    SaveKnrFile(name, [this](QIODevice& out) { WriteCatalogue(out); });
    return true;
}

// Both buttons end up here. For OK the file is saved first, and returning without calling
// QDialog::done is what keeps the dialog open after a failure, so the user can change the name and
// try again. Cancelling skips the saving.
void TFQ7CSaveKnr::done(int result)
{
    if (result == QDialog::Accepted) {
        try {
            if (!SaveCatalogueFile())
                return;
        } catch (const q7::Exception& e) {
            ErrorBox(e.message());
            return;
        }
    }
    QDialog::done(result);
}
