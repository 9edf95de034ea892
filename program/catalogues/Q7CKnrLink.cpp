/*
 * Keeps a list of opened catalogues and sends each request to the source that holds the catalogue.
 * OpenKnr turns a designation into an index, and later calls pass that index to KnrId, whose
 * result splits into socket (id % 100) and handle (id / 100). Socket 0 goes to the SQL base
 * through Sql(), the others to a library through Socket(); both throw when their source is absent.
 * Setup must supply the SQL data module before anything reaches Sql(), while the socket table can
 * fall back to the settings. Pairs are only appended, so an index stays valid once given.
 */
#include "Q7CKnrLinkImpl.h"

#include "OxBoxes.h"
#include "Q7CConfig.h"
#include "Q7CDataSql.h"
#include "Q7CSocket.h"

#include <q7/exception.h>

#include <climits>

namespace {

QString knrFolder() { return ConfigValue(QStringLiteral("Folder bazy KNR")); }

}

TQ7KnrLink& TQ7KnrLink::Program()
{
    // Built on the first call; the language makes that construction happen once even when threads
    // race for it.
    static TQ7KnrLink link;
    return link;
}

TQ7CKnrSource& KnrLink() { return TQ7KnrLink::Program(); }

// Only the pointers are kept, so both objects must outlive their use here. Pairs already opened
// stay in the list with the ids they have.
void TQ7KnrLink::Setup(TFQ7CDataSql* sql, TQ7Sockets* sockets)
{
    m_sql = sql;
    m_sockets = sockets;
}

bool TQ7KnrLink::HasSocket(int no) const
{
    const TQ7Sockets* table = m_sockets ? m_sockets : (FQ7CConfig ? &FQ7CConfig->Libraries : nullptr);
    // Slot 0 is refused because 0 in an id stands for the SQL base. Only the slot is looked at;
    // the library itself is not called.
    return table && no >= 1 && size_t(no) < table->size() && (*table)[size_t(no)];
}

TQ7SocketLib& TQ7KnrLink::Socket(int no)
{
    TQ7Sockets* table = m_sockets ? m_sockets : (FQ7CConfig ? &FQ7CConfig->Libraries : nullptr);
    if (!table || no < 1 || size_t(no) >= table->size() || !(*table)[size_t(no)])
        throw q7::Exception(QStringLiteral("Brak biblioteki katalogów nr %1").arg(no));
    return SocketLib(*(*table)[size_t(no)]);
}

TFQ7CDataSql& TQ7KnrLink::Sql()
{
    if (!m_sql)
        throw q7::Exception(QStringLiteral("Brak połączenia z bazą danych programu - katalogi są niedostępne."));
    return *m_sql;
}

// Handle 37 in socket 4 gives 3704, which splits back into 3704 / 100 = 37 and 3704 % 100 = 4. The
// split works only for sockets below 100 and handles of 0 or more, so callers return negative
// handles before coming here.
int TQ7KnrLink::LibraryId(int handle, int socket)
{
    // Tested by division, since the product itself could overflow. For socket 4 the largest handle
    // accepted is 21474836, giving 2147483604.
    if (handle > (INT_MAX - socket) / 100)
        throw q7::ERangeError(
            QStringLiteral("Biblioteka katalogów nr %1 podała zbyt duży numer katalogu (%2)").arg(socket).arg(handle));
    return handle * 100 + socket;
}

// The caller must already hold m_mutex; locking it again here would deadlock, as std::mutex is not
// recursive. The walk runs from the end, so among pairs with the same designation the newest wins.
int TQ7KnrLink::FindLocked(const QString& designation) const
{
    for (int i = int(m_pairs.size()) - 1; i >= 0; --i)
        if (m_pairs[size_t(i)].Designation.compare(designation, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int TQ7KnrLink::Add(const QString& designation, int id, const QString& fileName)
{
    std::lock_guard lock(m_mutex);
    m_pairs.push_back({designation, id, fileName.isEmpty() ? designation : fileName});
    return int(m_pairs.size()) - 1;
}

int TQ7KnrLink::Count() const
{
    std::lock_guard lock(m_mutex);
    return int(m_pairs.size());
}

QString TQ7KnrLink::Designation(int index) const
{
    std::lock_guard lock(m_mutex);
    if (index < 0 || size_t(index) >= m_pairs.size())
        return QString();
    // Copied out under the lock, because an append on another thread may move the vector's
    // elements. A bad index gives an empty text here, whereas KnrId and KnrFileName throw.
    return m_pairs[size_t(index)].Designation;
}

int TQ7KnrLink::KnrId(int index) const
{
    std::lock_guard lock(m_mutex);
    if (index < 0 || size_t(index) >= m_pairs.size())
        throw q7::ERangeError(QStringLiteral("Niepoprawny indeks katalogu (%1)").arg(index));
    return m_pairs[size_t(index)].Id;
}

QString TQ7KnrLink::KnrFileName(int index) const
{
    std::lock_guard lock(m_mutex);
    if (index < 0 || size_t(index) >= m_pairs.size())
        throw q7::ERangeError(QStringLiteral("Niepoprawny indeks katalogu (%1)").arg(index));
    return m_pairs[size_t(index)].FileName;
}

// Takes the bare KNR_ID, so callers divide the catalogue id by 100 first.
QString TQ7KnrLink::RowSymbol(int knrId, const QString& designation)
{
    TFQ7CDataSql& sql = Sql();
    TFbQuery q(sql.Q7CDatabase, sql.Q7CTransaction);
    q.SetSQL(QStringLiteral("select KNR_SYMBOL from KNR where KNR_ID = ?"));
    q.SetParam(0, TFbParam::Integer(knrId));
    q.Open();
    const QString symbol = q.Eof() || q.Field(0).IsNull() ? QString() : q.Field(0).AsString().trimmed();
    q.Close();
    return symbol.isEmpty() ? designation : symbol;
}

// The mutex is held only around the list lookups, not during the query or the library call, so a
// slow open does not block readers of the list.
int TQ7KnrLink::OpenKnr(const QString& designation, const QString& x)
{
    {
        std::lock_guard lock(m_mutex);
        const int found = FindLocked(designation);
        if (found >= 0)
            return found;
    }
    int id = Sql().FindKnrId(designation);
    // Nothing is stored on failure, so the next call for this designation asks the source again.
    if (id < 0)
        return id;
    const int socket = id % 100;
    QString fileName = designation;
    if (socket > 0) {
        // A library knows its catalogues by the symbol that names their files, which the
        // catalogue list gives beside the designation.
        fileName = RowSymbol(id / 100, designation);
        const int handle = Socket(socket).OpenKnr(fileName, knrFolder(), x);
        if (handle < 0)
            return handle;
        // The base's id names the row and the socket; the stored one carries the library's own
        // handle instead. With 1203 from the base, row 12 gives the symbol, socket 3 opens it, and
        // an answer of 5 is stored as 503.
        id = LibraryId(handle, socket);
    }
    std::lock_guard lock(m_mutex);
    // Opened meanwhile by another thread: one pair per designation.
    const int found = FindLocked(designation);
    if (found >= 0)
        return found;
    m_pairs.push_back({designation, id, fileName});
    return int(m_pairs.size()) - 1;
}

int TQ7KnrLink::OpenOldKnr(const QString& designation, const QString& x)
{
    const int handle = Socket(1).OpenKnr(designation, knrFolder(), x);
    if (handle < 0)
        return handle;
    return Add(designation, LibraryId(handle, 1));
}

void TQ7KnrLink::GetKnrLevel(int index, int node, QString& xml)
{
    const int id = KnrId(index);
    const int socket = id % 100;
    // Both sources take the handle without the socket digits, hence id / 100.
    const int r = socket == 0 ? Sql().GetKnrLevel(id / 100, node, xml) : Socket(socket).GetKnrLevel(id / 100, node, xml);
    if (r < 0) {
        xml.clear();
        ErrorBoxFmt(QStringLiteral("Błąd odczytu danych z katalogu KNR, węzeł (%d)"), {qint64(node)});
    }
}

bool TQ7KnrLink::GetKnrPos(int index, int posNo, QString& xml, uint8_t& flag)
{
    const int id = KnrId(index);
    const int socket = id % 100;
    const int r = socket == 0 ? Sql().GetKnrPos(id / 100, posNo, xml, flag)
                              : Socket(socket).GetKnrPos(id / 100, posNo, xml, flag);
    return r >= 0;
}

bool TQ7KnrLink::GetOldKnrPos(int index, int posNo, QString& xml, uint8_t& flag)
{
    // The id's socket digits are ignored, so the index should come from OpenOldKnr, whose handles
    // belong to socket 1.
    const int id = KnrId(index);
    return Socket(1).GetKnrPos(id / 100, posNo, xml, flag) >= 0;
}

int TQ7KnrLink::GetPosId(int index, const QString& tableSymbol)
{
    const int id = KnrId(index);
    const int socket = id % 100;
    if (socket > 0)
        return Socket(socket).GetPosId(id / 100, tableSymbol);
    TFQ7CDataSql& sql = Sql();
    sql.RefreshMainTransaction();
    TFbStoredProc& p = sql.Proc(QStringLiteral("TAB_GETBYSYMBOL"));
    p.ClearParams();
    p.SetParam(QStringLiteral("TAB_KNRID"), TFbParam::Integer(id / 100));
    p.SetParam(QStringLiteral("TAB_SYMBOL"), TFbParam::String(tableSymbol));
    p.ExecProc();
    const auto& result = p.ParamByName(QStringLiteral("TAB_ID"));
    // A null TAB_ID becomes 0, the answer for a symbol not found.
    return result.IsNull() ? 0 : result.AsInteger();
}

int TQ7KnrLink::GetPosLro(const QString& lroName, const QString& code, QString& text)
{
    return Socket(1).GetPosLro(lroName, code, text);
}

int TQ7KnrLink::GetPosLroEx(const QString& lroName, const QString& code, QString& text)
{
    return Socket(1).GetPosLroEx(lroName, code, text);
}

int TQ7KnrLink::GetRoByCode(int roNo, QString& text)
{
    return Socket(1).GetRoByCode(roNo, text);
}

// The socket is given directly and the pair list is not touched, so no lock is taken. The folder
// comes last here but second in the library's call.
int TQ7KnrLink::SearchInKnr(int socket, const QString& symbol, QStringList& lines, QList<int>& objects,
                            bool positionsOnly, const QString& words, const QString& folder)
{
    return Socket(socket).SearchInKnr(symbol, folder, lines, objects, positionsOnly, words);
}
