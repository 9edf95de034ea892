#pragma once
// The binding of one catalogue library (Q7Old.h): loaded on the first call, each export looked
// up by name when first needed, never unloaded. The lock covers loading and binding only; the
// library serves calls from several threads itself.
//
// After every call the library's message of that call is read: a negative answer of
// GetKnrList, GetKnrLevel or GetKnrPos that comes with a message raises it as q7::Exception;
// any other message is shown once in a box after the answer has been taken.
#include "Q7CSockets.h"

#include <q7/datetime.h>

#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <mutex>

class QLibrary;

class TQ7SocketLib {
public:
    // library: the path of the library; a relative one is taken in the program's folder.
    explicit TQ7SocketLib(QString library);
    ~TQ7SocketLib();
    TQ7SocketLib(const TQ7SocketLib&) = delete;
    TQ7SocketLib& operator=(const TQ7SocketLib&) = delete;

    const QString& Library() const { return m_library; }
    // The path the library is loaded from.
    QString LibraryPath() const;

    // state and stamp are 0 before the call; version keeps its text when the library gives
    // an empty one.
    void GetState(int& state, q7::TDateTime& stamp, QString& version);
    void GetKnrList(QString& xml);
    // The symbol is cut before its first ".".
    int OpenKnr(const QString& symbol, const QString& folder, const QString& x);
    int GetKnrLevel(int handle, int node, QString& xml);
    int GetKnrPos(int handle, int posNo, QString& xml, uint8_t& flag);
    int GetPosId(int handle, const QString& text);
    int GetPosLro(const QString& lroName, const QString& code, QString& text);
    int GetPosLroEx(const QString& lroName, const QString& code, QString& text);
    int GetRoByCode(int roNo, QString& text);
    // Appends the found lines and their record numbers; -1 without a message when the library
    // has no search. The symbol is cut before its first ".".
    int SearchInKnr(const QString& symbol, const QString& folder, QStringList& lines, QList<int>& objects,
                    bool positionsOnly, const QString& words);

private:
    enum Export { eGetState, eGetKnrList, eOpenKnr, eGetKnrLevel, eGetKnrPos, eGetPosId, eGetPosLro,
                  eGetPosLroEx, eGetRoByCode, eSearchInKnr, eCount };
    struct Helpers {
        char* (*lastMessage)();
        void (*freeText)(char*);
        void (*freeData)(void*);
    };

    // The export's address, loading the library and binding on first use; null (quiet is set)
    // or q7::Exception when the library cannot be loaded or lacks it.
    void* Bind(Export e, bool quiet = false);
    void LoadLocked();
    QString TakeText(char*& text);
    // The library's message of the last call; raises it when raise is set and it is not empty.
    void AfterCall(int result, bool raiseNegative);

    QString m_library;
    std::mutex m_mutex;
    QLibrary* m_lib = nullptr;
    std::atomic<bool> m_loaded{false};
    Helpers m_helpers{};
    std::atomic<void*> m_exports[eCount] = {};
};

// The binding of a socket, made on first use and kept with the record.
TQ7SocketLib& SocketLib(TQ7Socket& socket);
