#pragma once
// The catalogue link over the SQL base (socket 0) and the catalogue libraries of the socket
// table. The pair list is guarded for the search thread; calls into the sources are not.
#include "Q7CKnrLink.h"
#include "Q7CSockets.h"

#include <QList>
#include <QStringList>
#include <mutex>
#include <vector>

class TFQ7CDataSql;
class TQ7SocketLib;

class TQ7KnrLink : public TQ7CKnrSource {
public:
    TQ7KnrLink() = default;
    TQ7KnrLink(TFQ7CDataSql* sql, TQ7Sockets* sockets) : m_sql(sql), m_sockets(sockets) {}

    // The program's link, the one KnrLink() gives.
    static TQ7KnrLink& Program();

    // The data module of the SQL base and the socket table. Without a table the settings'
    // library list is used.
    void Setup(TFQ7CDataSql* sql, TQ7Sockets* sockets);

    int OpenKnr(const QString& designation, const QString& x = QString()) override;
    int KnrId(int index) const override;
    QString KnrFileName(int index) const override;
    void GetKnrLevel(int index, int node, QString& xml) override;
    bool GetKnrPos(int index, int posNo, QString& xml, uint8_t& flag) override;
    int GetPosId(int index, const QString& tableSymbol) override;
    int GetPosLro(const QString& lroName, const QString& code, QString& text) override;
    int GetPosLroEx(const QString& lroName, const QString& code, QString& text) override;
    int GetRoByCode(int roNo, QString& text) override;

    // Whether the socket table holds a library at socket no.
    bool HasSocket(int no) const;
    // Opens a catalogue straight in socket 1 (the import of old catalogues), always as a new pair.
    int OpenOldKnr(const QString& designation, const QString& x = QString()) override;
    // The position text through socket 1 whatever the catalogue's socket.
    bool GetOldKnrPos(int index, int posNo, QString& xml, uint8_t& flag) override;
    // A word search in a catalogue of the socket: the found lines and their record numbers are
    // appended. Any thread.
    int SearchInKnr(int socket, const QString& symbol, QStringList& lines, QList<int>& objects, bool positionsOnly,
                    const QString& words, const QString& folder);
    // Appends a pair; its index. fileName: the name of the catalogue's files (empty: the
    // designation).
    int Add(const QString& designation, int id, const QString& fileName = QString());
    int Count() const;
    QString Designation(int index) const;

private:
    // The library of a socket; q7::Exception "Brak biblioteki katalogów nr %d" when the table
    // has no library there.
    TQ7SocketLib& Socket(int no);
    TFQ7CDataSql& Sql();
    // The id of a library catalogue; q7::Exception when the handle does not fit.
    static int LibraryId(int handle, int socket);
    int FindLocked(const QString& designation) const;
    // The symbol of the catalogue's row (KNR_SYMBOL, trimmed); the designation when it has none.
    QString RowSymbol(int knrId, const QString& designation);

    TFQ7CDataSql* m_sql = nullptr;
    TQ7Sockets* m_sockets = nullptr;
    mutable std::mutex m_mutex;
    struct Pair {
        QString Designation;
        int Id = 0;
        QString FileName;
    };
    std::vector<Pair> m_pairs;
};
