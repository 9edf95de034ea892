#pragma once
// Work lists: the RO texts of ro.dat and the lists of the .lro files of the LRO folder, read
// through the record-file dataset, read-only. A file without its index is read from a copy
// in the user's cache folder whose index is built there: nothing is written beside the data.
#include <BtfVSet.h>

#include <QString>

#include <memory>

namespace knr {

class TWorkLists {
public:
    TWorkLists();
    ~TWorkLists();
    // Opens folder/ro.dat (a few attempts); false with a message when there is none or it
    // cannot be opened. The work-list answers are -1 from then on.
    bool OpenRo(const QString& lroFolder);
    bool RoOpen() const;
    // The texts (numbers = false) or the numbers joined by "," of Code's list: the count,
    // 0 for none, -1 with a message.
    int PosLro(const QString& lroName, const QString& code, bool numbers, QString& text);
    // 0 with the text, -1 when ro.dat is not open, else the engine status of the look-up.
    int RoByCode(int roNo, QString& text);

    // The folder of built copies: $XDG_CACHE_HOME (else ~/.cache) + "/Q7Ctrl/worklists".
    static QString CacheFolder();

private:
    struct RoEntry {
        uint8_t type = 0;
        uint16_t code = 0;
        QByteArray text;
    };
    // 0 with the entry (a missing one as type 0, number 0, 57 "#"), else the engine status.
    int lookUp(int n, RoEntry& e);

    QString m_folder;
    std::unique_ptr<btf::TBTFVSet> m_ro;
};

// The fileblock name to open for dataPath (its data file): the name beside it when its index
// exists there, else a copy in the cache folder with an index built for it. Empty with a
// message when the copy cannot be made.
QString IndexedName(const QString& dataPath, const isam::FileExtensions& ext, int sectionLength,
                    const isam::IsamIndDescr& iid, int numKeys,
                    const std::function<QByteArray(const QByteArray& record, int keyNr)>& keyOf);

}
