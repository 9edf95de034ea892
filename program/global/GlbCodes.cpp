/*
 * Builds the tree and the list select of a code register whose table is known only at run time.
 * Init must come first: it reads the table's name, the structure and the pattern, and until then
 * the tree levels are empty and ListSelect throws. The functions in glbcodes work on rows alone
 * and cut codes into prefixes, while the class fetches the rows and then counts codes to see which
 * nodes can be opened.
 */
#include "GlbCodes.h"

#include "GlbData.h"

#include <QRegularExpression>

namespace glbcodes {

int TopLength(const QString& structure, const QString& pattern)
{
    if (structure.isEmpty() || structure.size() > pattern.size())
        return 0;
    int n = int(pattern.size());
    // The search starts at the pattern's length, and the size test keeps it from reading past a
    // shorter structure. With the structure "000XX" and a pattern of eight characters n falls from
    // 8 to 3.
    while (n > 0 && !(structure.size() >= n && structure[n - 1] == u'0'))
        --n;
    return n;
}

QString PrefixOf(const QString& nodeText)
{
    // Takes the first " -" because a description may hold another: "45 - Roboty - inne" gives
    // "45".
    const qsizetype p = nodeText.indexOf(QStringLiteral(" -"));
    return p < 0 ? nodeText : nodeText.left(p);
}

// Makes one node for each row and drops no duplicates, so it relies on the query to return only
// top codes. Expandable stays false until the register sets it.
QList<TGlbCodeNode> TopNodes(const QList<Row>& rows, int n)
{
    QList<TGlbCodeNode> nodes;
    if (n <= 0)
        return nodes;
    for (const Row& r : rows) {
        TGlbCodeNode node;
        node.Id = r.Id;
        node.Prefix = r.Symbol.left(n);
        node.Text = node.Prefix + QStringLiteral(" - ") + r.Name.trimmed();
        nodes << node;
    }
    return nodes;
}

// Walks the rows once and needs them sorted by code. For the prefix "45", the structure "0000" and
// the pattern "00000000" the children have three characters and last starts as "45000000". The
// code 45000000 is cut to "450" and left out, 45100000 gives "451", and 45110000 is cut to "451"
// again and skipped.
QList<TGlbCodeNode> ChildNodes(const QList<Row>& rows, const QString& prefix, const QString& structure, const QString& pattern)
{
    QList<TGlbCodeNode> nodes;
    if (prefix.isEmpty())
        return nodes;
    const int l = int(prefix.size()) + 1;
    int childLength = 0;
    QString last;
    if (structure.size() >= l) {
        childLength = l;
        last = prefix + pattern.mid(l - 1);
    } else {
        childLength = int(pattern.size());
        last = pattern;
        // Below the structure the full codes, after the parent's own.
        last = prefix + pattern.mid(prefix.size());
    }
    for (const Row& r : rows) {
        const QString c = r.Symbol.trimmed().left(childLength);
        if (c.compare(last) <= 0 || !c.startsWith(prefix))
            continue;
        last = c;
        TGlbCodeNode node;
        node.Id = r.Id;
        // Cut from the untrimmed symbol, so a short code may keep its padding. Children trims it
        // before measuring.
        node.Prefix = r.Symbol.left(childLength);
        node.Text = node.Prefix + QStringLiteral(" - ") + r.Name.trimmed();
        nodes << node;
    }
    return nodes;
}

}

namespace {

// A table name cannot be a bound parameter and has to be pasted into the SQL, so this check stands
// before it. A capital letter and up to 26 more capitals, digits or underscores pass; an empty
// symbol does not.
void CheckName(const QString& symbol)
{
    static const QRegularExpression name(QStringLiteral("^[A-Z][A-Z0-9_]{0,26}$"));
    if (!name.match(symbol).hasMatch())
        throw q7::Exception(QStringLiteral("Niepoprawny symbol rejestru <%1>").arg(symbol));
}

} // namespace

void TGlbCodeRegister::Init(int glbId)
{
    m_glb.RefreshTransaction();
    TFbStoredProc& p = m_glb.Proc(QStringLiteral("GET_GDBDATA_BYID"));
    p.ClearParams();
    p.SetParam(QStringLiteral("GLB_ID"), TFbParam::Integer(glbId));
    p.ExecProc();
    // An unknown id shows as a null symbol. The members are still untouched at this point.
    if (p.ParamByName(QStringLiteral("GLB_SYMBOL")).IsNull())
        throw q7::Exception(QStringLiteral("Nie odnaleziono danych rejestru"));
    Symbol = p.ParamByName(QStringLiteral("GLB_SYMBOL")).AsString().trimmed().toUpper();
    Pattern = p.ParamByName(QStringLiteral("GLB_PATERN")).AsString().trimmed();
    Structure = p.ParamByName(QStringLiteral("GLB_STRU")).AsString().trimmed();
    CheckName(Symbol);
    // Set last, so it changes only when the symbol has passed the check.
    RegisterId = glbId;
}

QList<glbcodes::Row> TGlbCodeRegister::Rows(const QString& where, const QList<TFbParam>& params)
{
    CheckName(Symbol);
    TFbQuery& q = m_glb.GlobalQuery;
    // Both arguments go into one arg call, so a percent mark and digit inside the condition are
    // not replaced in turn. The question marks in it take params in their order.
    q.SetSQL(QStringLiteral("select %1_ID, %1_SYMBOL, %1_NAME from %1 where %2 order by %1_SYMBOL").arg(Symbol, where));
    for (int i = 0; i < params.size(); ++i)
        q.SetParam(i, params[i]);
    QList<glbcodes::Row> rows;
    try {
        for (q.Open(); !q.Eof(); q.Next())
            rows << glbcodes::Row{q.Field(0).AsInteger(), q.Field(1).AsString(), q.Field(2).AsString()};
    } catch (...) {
        // The query belongs to the module and is used by others too, so it is closed on failure as
        // well.
        q.Close();
        throw;
    }
    q.Close();
    return rows;
}

// The count includes the node's own code, so only a second one means that there is something below
// it. Symbol is not checked here because both callers have gone through Rows first.
bool TGlbCodeRegister::HasMany(const QString& prefix)
{
    TFbQuery& q = m_glb.GlobalGetCount;
    q.SetSQL(QStringLiteral("select count(*) as RECCOUNT from %1 where %1_SYMBOL starting with ?").arg(Symbol));
    q.SetParam(0, TFbParam::String(prefix));
    int count = 0;
    try {
        q.Open();
        count = q.Eof() ? 0 : q.Field(0).AsInteger();
    } catch (...) {
        q.Close();
        throw;
    }
    q.Close();
    return count > 1;
}

QList<TGlbCodeNode> TGlbCodeRegister::TopLevel()
{
    const int n = glbcodes::TopLength(Structure, Pattern);
    if (n <= 0)
        return {};
    m_glb.RefreshTransaction();
    // With n = 2 and the pattern "00000000" this asks for "%000000", which finds 45000000 but not
    // 45100000.
    QList<TGlbCodeNode> nodes = glbcodes::TopNodes(
        Rows(QStringLiteral("%1_SYMBOL like ?").arg(Symbol), {TFbParam::String(QLatin1Char('%') + Pattern.mid(n))}), n);
    for (TGlbCodeNode& node : nodes)
        node.Expandable = HasMany(node.Prefix);
    return nodes;
}

QList<TGlbCodeNode> TGlbCodeRegister::Children(const QString& prefix)
{
    if (prefix.isEmpty() || glbcodes::TopLength(Structure, Pattern) <= 0)
        return {};
    m_glb.RefreshTransaction();
    QList<TGlbCodeNode> nodes = glbcodes::ChildNodes(
        Rows(QStringLiteral("%1_SYMBOL starting with ?").arg(Symbol), {TFbParam::String(prefix)}), prefix, Structure, Pattern);
    // A node opens only if it is longer than its parent, has further codes and is still shorter
    // than a full code. Without the first test a short code could list itself again at every
    // level.
    for (TGlbCodeNode& node : nodes)
        node.Expandable = node.Prefix.trimmed().size() > prefix.size() && HasMany(node.Prefix) &&
                          node.Prefix.trimmed().size() < Pattern.size();
    return nodes;
}

// The phrases "roboty, ziemne" with the limit "45" give three conditions joined by "and", with the
// parameters "45", "%ROBOTY%" and "%ZIEMNE%". Each condition and its parameter must be added
// together, as they are matched by position.
std::pair<QString, QList<TFbParam>> TGlbCodeRegister::ListSelect(bool filtered, const QString& phrases, const QString& begin) const
{
    CheckName(Symbol);
    const QString all = QStringLiteral("select * from %1").arg(Symbol);
    const QString order = QStringLiteral(" order by %1_SYMBOL").arg(Symbol);
    if (!filtered)
        return {all + order, {}};
    static const QRegularExpression parts(QStringLiteral("[ ,]+"));
    const QStringList words = phrases.trimmed().toUpper().split(parts, Qt::SkipEmptyParts);
    const QString limit = begin.trimmed().toUpper();
    // A filter of blanks and commas alone holds no word, so it selects everything.
    if (words.isEmpty() && limit.isEmpty())
        return {all + order, {}};
    QStringList where;
    QList<TFbParam> params;
    if (!limit.isEmpty()) {
        where << QStringLiteral("(upper(%1_SYMBOL) starting with ?)").arg(Symbol);
        params << TFbParam::String(limit);
    }
    for (const QString& w : words) {
        where << QStringLiteral("(upper(%1_NAME) like ?)").arg(Symbol);
        params << TFbParam::String(QLatin1Char('%') + w + QLatin1Char('%'));
    }
    return {all + QStringLiteral(" where ") + where.join(QStringLiteral(" and ")) + order, params};
}
