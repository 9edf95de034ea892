/*
 * Answers questions about numbered work texts and about the lists of such numbers kept per
 * catalogue. OpenRo must succeed first: it keeps the dataset of ro.dat in m_ro, and until then
 * PosLro and RoByCode give -1. PosLro opens one list file for the length of a call, follows its
 * codes to a list of numbers and has lookUp fetch each from ro.dat. Both kinds of file are opened
 * under a name from IndexedName, which builds a keyed copy with roKey or lroKey when no index lies
 * beside the data. The engine and its status are shared, so the status is reset before a look-up
 * and after a failure.
 */
#include "KnrWorkLists.h"
#include "KnrCore.h"

#include <BtfSchema.h>
#include <OxutilDos.h>
#include <Oxutil.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <set>

namespace knr {

namespace {

constexpr int SectionLength = 64;
// Lr_Tabl begins at byte 21 and takes 40 bytes, a length byte and 39 characters, which is room for
// 20 two-byte numbers.
constexpr int MaxRoEntries = 20;

// Key 1 is the type byte and the number, key 2 the type byte and the upper-cased text. The record
// has its mark in bytes 0 to 3, the type in 4, the number in 5 and 6 with the low byte first, the
// text length in 8 and the text from 9.
QByteArray roKey(const QByteArray& r, int keyNr)
{
    if (r.size() < 8)
        return {};
    if (keyNr == 1) {
        // Type R with number 258, stored as 02 01, gives the key 52 01 02 in hex. With the high
        // byte first, keys sort in the order of the numbers; lookUp builds its key the same way.
        QByteArray k(1, r[4]);
        k.append(r[6]);   // Ro_Code high byte first
        k.append(r[5]);
        return k;
    }
    // The length byte is not taken at its word: a length of 30 in a record of 20 bytes gives 11,
    // and a record of 8 bytes has no length byte and gives 0. The limit of 59 leaves room for the
    // type byte in a key of 60.
    const int n = std::min<int>(uint8_t(r.size() > 8 ? r[8] : 0), std::max<int>(0, int(r.size()) - 9));
    return QByteArray(1, r[4]) + MazoviaUpper(r.mid(9, std::min(n, 59)));
}

// The code has its length in byte 4 and its characters from byte 5. It is padded with spaces to
// six, exactly as PosLro pads the code it looks for; a different padding here would make every
// shorter code unfindable.
QByteArray lroKey(const QByteArray& r, int)
{
    if (r.size() < 11)
        return QByteArray(6, ' ');
    const int n = std::min<int>(std::min<int>(uint8_t(r[4]), 6), int(r.size()) - 5);
    QByteArray k = r.mid(5, n);
    return k.leftJustified(6, ' ', true);
}

// The lengths must follow roKey: 3 is the type and two number bytes, 60 the type and 59 text
// bytes. Entry 0 describes key number 1.
isam::IsamIndDescr roIid()
{
    isam::IsamIndDescr iid{};
    iid[0] = {3, false};
    iid[1] = {60, true};
    return iid;
}

isam::IsamIndDescr lroIid()
{
    isam::IsamIndDescr iid{};
    iid[0] = {6, false};
    return iid;
}

// Functions, not globals: ro.dat is opened while the library is being loaded.
isam::FileExtensions RoExt() { return {}; }
isam::FileExtensions LroExt() { return {QStringLiteral("LRO"), QStringLiteral("LRX"), QStringLiteral("DIA")}; }

// A dataset read-only over a shared file, as the old program opened its work lists.
std::unique_ptr<btf::TBTFVSet> makeSet(bool ro)
{
    // The set is returned closed; the caller gives it a file name and opens it.
    auto s = std::make_unique<btf::TBTFVSet>();
    s->SetVariableRec(true);
    s->RecordLength = SectionLength;
    s->SectionLength = SectionLength;
    s->SetIsamPages(100);
    s->SetNet(true);
    s->SetReadOnly(true);
    s->SetAllReadOnly(true);
    s->SetSaveMode(false);
    s->AddNullKey = true;
    s->AutoCalcFields = true;
    s->IndexCount = ro ? 2 : 1;
    if (ro) {
        s->Extensions = RoExt();
        s->OnGetSchema = [](btf::TBTFVSet& d) {
            // The fields lie one after another from byte 4, which gives the offsets that roKey and
            // lookUp read directly. A change of a field here has to be made there too.
            d.AddField(QStringLiteral("Ro_Typ"), btf::ftChar, 0);
            d.AddField(QStringLiteral("Ro_Code"), btf::ftWord, 0);
            d.AddField(QStringLiteral("Ro_Flags"), btf::ftByte, 0);
            d.AddField(QStringLiteral("Ro_Text"), btf::ftString, 127);
        };
    } else {
        s->Extensions = LroExt();
        s->OnGetSchema = [](btf::TBTFVSet& d) {
            // A string field takes one byte more than its length, so Lr_Num starts at 4, Lr_Num1
            // at 11, Lr_Flags at 18, Lr_Ilosc at 20 and Lr_Tabl at 21. PosLro uses these offsets
            // on the raw record.
            d.AddField(QStringLiteral("Lr_Num"), btf::ftString, 6);
            d.AddField(QStringLiteral("Lr_Num1"), btf::ftString, 6);
            d.AddField(QStringLiteral("Lr_Flags"), btf::ftWord, 0);
            d.AddField(QStringLiteral("Lr_Ilosc"), btf::ftByte, 0);
            d.AddField(QStringLiteral("Lr_Tabl"), btf::ftString, 39);
        };
    }
    // The rebuild copies each record unchanged.
    s->OnRebuildRec = [](btf::TBTFVSet&, const uint8_t* from, uint8_t* to, uint16_t len) {
        std::memcpy(to, from, len);
        return true;
    };
    return s;
}

QString dataFileOf(const QString& folder, const QString& name, const QString& ext)
{
    return FindFileNoCase(folder, name + u'.' + ext);
}

// Drops only the last extension, so "a.b.lro" becomes "a.b"; the engine is given the extensions
// separately.
QString withoutExt(const QString& path)
{
    const QFileInfo fi(path);
    return fi.path() + u'/' + fi.completeBaseName();
}

}

QString TWorkLists::CacheFolder()
{
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.cache");
    return base + QStringLiteral("/Q7Ctrl/worklists");
}

QString IndexedName(const QString& dataPath, const isam::FileExtensions& ext, int sectionLength,
                    const isam::IsamIndDescr& iid, int numKeys,
                    const std::function<QByteArray(const QByteArray& record, int keyNr)>& keyOf)
{
    const QFileInfo data(dataPath);
    if (!FindFileNoCase(data.path(), data.completeBaseName() + u'.' + ext.index).isEmpty())
        return withoutExt(dataPath);
    const QString cache = TWorkLists::CacheFolder();
    if (!QDir().mkpath(cache)) {
        Message(QStringLiteral("Nie można utworzyć folderu <%1>").arg(cache));
        return {};
    }
    // The hash of the full path keeps files of the same name from different folders apart in the
    // one cache folder.
    const QByteArray id = QCryptographicHash::hash(data.absoluteFilePath().toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
    const QString name = cache + u'/' + data.completeBaseName() + u'-' + QString::fromLatin1(id);
    const QString copy = name + u'.' + ext.data, index = name + u'.' + ext.index;
    const QFileInfo have(copy);
    // The copy counts as current when its size and modification time equal those of the data. The
    // time is put on it as the last step of a build, after the keys are in.
    if (have.exists() && QFileInfo::exists(index) && have.size() == data.size()
        && have.lastModified() == data.lastModified())
        return name;

    isam::IsamEngine& eng = isam::isamEngine();
    if (!eng.IsamEngineStarted())
        eng.StartIsamEngine(2, 100);
    eng.ResetIsamStatus();
    QFile::remove(copy);
    QFile::remove(index);
    // Removes both half-made files, so that no later call takes them for a finished copy. A
    // fileblock that was opened has to be closed before this is called.
    auto fail = [&](const QString& why) {
        Message(QStringLiteral("Nie można zbudować indeksu kopii <%1>: %2").arg(copy, why));
        QFile::remove(copy);
        QFile::remove(index);
        eng.ResetIsamStatus();
        return QString();
    };
    // Creating the fileblock is what makes the empty index with its key descriptions. The data
    // file that comes with it is replaced by the real one below.
    eng.CreateFileblock(name, sectionLength, uint16_t(numKeys), iid, ext);
    if (!eng.IsamStatusOK())
        return fail(isam::IsamErrorText(eng.IsamErrorNo()));
    // QFile::copy does not overwrite, so the new data file has to go first.
    QFile::remove(copy);
    if (!QFile::copy(dataPath, copy))
        return fail(QStringLiteral("kopiowanie"));
    // QFile::copy also takes over the permissions; a copy of a write-protected file could not be
    // opened for the key inserts.
    QFile(copy).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    isam::Fileblock fb = isam::Fileblock::None;
    eng.OpenFileblock(fb, name, false, false, false, false, ext);
    if (!eng.IsamStatusOK())
        return fail(isam::IsamErrorText(eng.IsamErrorNo()));
    // Slots 1 .. count - 1 (slot 0 is the header).
    const int32_t slotCount = eng.FileSlotCount(fb);
    const int32_t recLen = eng.RecordLength(fb);
    std::vector<uint8_t> slot(size_t(std::max(recLen, 1))), rec(isam::MaxVarRecLen);
    bool ok = eng.IsamStatusOK();
    for (int32_t ref = 1; ok && ref < slotCount; ++ref) {
        eng.ReadRecord(fb, ref, slot.data());
        if (!eng.IsamStatusOK()) {
            ok = false;
            break;
        }
        // Deleted slots and continuation sections begin with a non-zero mark.
        if (slot[0] || slot[1] || slot[2] || slot[3])
            continue;
        // Goes in as the room in the buffer and comes back as the record's length, so it is set
        // anew for each record.
        uint16_t len = uint16_t(rec.size());
        eng.ReadVarRecLimited(fb, ref, rec.data(), len);
        if (!eng.IsamStatusOK()) {
            ok = false;
            break;
        }
        const QByteArray r(reinterpret_cast<const char*>(rec.data()), len);
        for (int k = 1; k <= numKeys; ++k) {
            eng.InsertKey(fb, k, ref, keyOf(r, k));
            if (!eng.IsamStatusOK()) {
                ok = false;
                break;
            }
        }
    }
    // The error text has to be taken before the reset, and the reset comes before closing so that
    // the close does not start with the old error.
    const QString why = ok ? QString() : isam::IsamErrorText(eng.IsamErrorNo());
    eng.ResetIsamStatus();
    eng.CloseFileblock(fb);
    if (!ok)
        return fail(why);
    // If the time cannot be set, the copy is still used now, but the next call finds the times
    // different and builds it again.
    QFile c(copy);
    if (c.open(QIODevice::ReadWrite))
        c.setFileTime(data.lastModified(), QFileDevice::FileModificationTime);
    return name;
}

TWorkLists::TWorkLists()
{
    // The engine is made before the lists, so that it is destroyed after them even when
    // ro.dat is opened only later.
    isam::isamEngine();
}

TWorkLists::~TWorkLists()
{
    try {
        if (m_ro)
            m_ro->Close();
    } catch (const std::exception&) {
        // Nothing was written: a list that cannot be closed is only left behind.
    }
}

bool TWorkLists::RoOpen() const { return m_ro && m_ro->Active(); }

bool TWorkLists::OpenRo(const QString& lroFolder)
{
    m_folder = WithSlash(lroFolder);
    // The old set is dropped before anything can fail, so RoOpen never speaks for a previous
    // folder.
    m_ro.reset();
    const QString data = dataFileOf(m_folder, QStringLiteral("ro"), RoExt().data);
    if (data.isEmpty())
        return false;
    // A file another station is writing may fail to open once; a damaged one keeps failing.
    for (int attempt = 0; attempt < 3; ++attempt) {
        try {
            const QString name = IndexedName(data, RoExt(), SectionLength, roIid(), 2, roKey);
            if (name.isEmpty())
                return false;
            // The set goes into m_ro only after Open has succeeded; an exception before that
            // leaves the object without an open list.
            auto s = makeSet(true);
            s->FileName = name;
            s->Open();
            m_ro = std::move(s);
            return true;
        } catch (const std::exception& e) {
            if (attempt == 2)
                Message(QStringLiteral("Błąd otwarcia bazy <%1>.\n\r").arg(data)
                        + (dynamic_cast<const q7::Exception*>(&e) ? static_cast<const q7::Exception&>(e).message()
                                                                  : QString::fromLocal8Bit(e.what())));
        }
    }
    return false;
}

// Needs an open m_ro, which the callers check.
int TWorkLists::lookUp(int n, RoEntry& e)
{
    isam::IsamEngine& eng = m_ro->engine();
    QByteArray key("R");
    key.append(char(uint8_t(n >> 8)));
    key.append(char(uint8_t(n)));
    int32_t ref = 0;
    eng.ResetIsamStatus();
    eng.FindExactKey(m_ro->Handle(), 1, ref, key);
    if (!eng.IsamStatusOK()) {
        const int err = eng.IsamErrorNo();
        eng.ResetIsamStatus();
        if (err == isam::ErrNoMatch) {
            // A number without an entry is a success with a row of "#", so one missing text does
            // not spoil the whole list. With numbers asked for it shows as 0.
            e = {0, 0, QByteArray(57, '#')};
            return 0;
        }
        Message(QStringLiteral("Błąd odczytu bazy ro.dat (%1): %2").arg(err).arg(isam::IsamErrorText(err)));
        return err;
    }
    std::vector<uint8_t> buf(isam::MaxVarRecLen);
    uint16_t len = uint16_t(buf.size());
    eng.ReadVarRecLimited(m_ro->Handle(), ref, buf.data(), len);
    if (!eng.IsamStatusOK()) {
        const int err = eng.IsamErrorNo();
        eng.ResetIsamStatus();
        Message(QStringLiteral("Błąd odczytu bazy ro.dat (%1): %2").arg(err).arg(isam::IsamErrorText(err)));
        return err;
    }
    const QByteArray r(reinterpret_cast<const char*>(buf.data()), len);
    e.type = r.size() > 4 ? uint8_t(r[4]) : 0;
    e.code = r.size() > 6 ? uint16_t(uint8_t(r[5]) | (uint8_t(r[6]) << 8)) : 0;
    // The text is limited by its length byte, by the field's 127 characters and by the bytes the
    // record really has.
    const int t = r.size() > 8 ? std::min<int>(std::min<int>(uint8_t(r[8]), 127), int(r.size()) - 9) : 0;
    e.text = r.mid(9, t);
    return 0;
}

int TWorkLists::RoByCode(int roNo, QString& text)
{
    text.clear();
    if (!RoOpen())
        return -1;
    RoEntry e;
    const int st = lookUp(roNo, e);
    if (st == 0)
        text = MazoviaToWin(e.text.trimmed());
    return st;
}

int TWorkLists::PosLro(const QString& lroName, const QString& code, bool numbers, QString& text)
{
    text.clear();
    if (!RoOpen())
        return -1;
    const QString data = dataFileOf(m_folder, lroName, LroExt().data);
    if (data.isEmpty())
        return -1;
    const QString shown = m_folder + lroName + QStringLiteral(".lro");
    auto s = makeSet(false);
    try {
        const QString name = IndexedName(data, LroExt(), SectionLength, lroIid(), 1, lroKey);
        if (name.isEmpty())
            return -1;
        s->FileName = name;
        s->Open();
    } catch (const std::exception& e) {
        Message(QStringLiteral("Błąd otwarcia bazy <%1> listy robót.\n\r").arg(shown)
                + (dynamic_cast<const q7::Exception*>(&e) ? static_cast<const q7::Exception&>(e).message()
                                                          : QString::fromLocal8Bit(e.what())));
        return -1;
    }
    isam::IsamEngine& eng = s->engine();
    std::vector<uint16_t> list;
    QByteArray c = WinToMazovia(code.left(6));
    std::set<QByteArray> visited;
    std::vector<uint8_t> buf(isam::MaxVarRecLen);
    auto damaged = [&](const QString& why) {
        Message(QStringLiteral("Uszkodzona lista robót <%1>: %2").arg(shown, why));
        s->Close();
        return -1;
    };
    // Each round looks for one code and then shortens it, follows its reference to another code,
    // or takes its list and stops.
    for (;;) {
        const QByteArray padded = c.leftJustified(6, ' ', true);
        QByteArray key = padded;
        int32_t ref = 0;
        eng.ResetIsamStatus();
        // The key comes back as the one found, which may be a later code; only an exact match with
        // the padded code counts.
        eng.FindKeyAtLeast(s->Handle(), 1, ref, key);
        bool found = true;
        if (!eng.IsamStatusOK()) {
            const int err = eng.IsamErrorNo();
            eng.ResetIsamStatus();
            if (err != isam::ErrNoKeyAtLeast)
                return damaged(isam::IsamErrorText(err));
            found = false;
        }
        // No key at or after the code is no list of it either: the shorter code's list
        // ("0101  ") sorts before the longer code ("010101") and is tried next.
        if (!found || key != padded) {
            // "010199" is tried next as "0101" and then as "01". A code of any other length is not
            // shortened and ends the search with an empty list.
            if (c.size() == 6)
                c = c.left(4);
            else if (c.size() == 4)
                c = c.left(2);
            else
                break;
            continue;
        }
        uint16_t len = uint16_t(buf.size());
        eng.ReadVarRecLimited(s->Handle(), ref, buf.data(), len);
        if (!eng.IsamStatusOK()) {
            const int err = eng.IsamErrorNo();
            eng.ResetIsamStatus();
            return damaged(isam::IsamErrorText(err));
        }
        // Byte 20, the count, must be there before it is read.
        if (len < 21)
            return damaged(QStringLiteral("rekord %1 za krótki").arg(QString::fromLatin1(padded)));
        const uint8_t* r = buf.data();
        // A non-empty second code refers to another record; only a record without one holds the
        // list itself.
        const QByteArray num1 = QByteArray(reinterpret_cast<const char*>(r + 12), std::min<int>(r[11], 6)).trimmed();
        if (num1.isEmpty()) {
            const int count = r[20];
            if (count > MaxRoEntries)
                return damaged(QStringLiteral("%1 pozycji w liście %2").arg(count).arg(QString::fromLatin1(padded)));
            // Three entries, for example, need 21 + 6 = 27 bytes.
            if (len < 21 + 2 * count)
                return damaged(QStringLiteral("rekord %1 za krótki").arg(QString::fromLatin1(padded)));
            for (int i = 0; i < count; ++i)
                list.push_back(uint16_t(r[21 + 2 * i] | (r[22 + 2 * i] << 8)));
            break;
        }
        // A chain that comes back to a code already seen ends without a list.
        visited.insert(padded);
        // The present code is entered before the test, so a record that refers to itself ends here
        // too. Both sides are padded to six, else equal codes could differ.
        if (visited.count(num1.leftJustified(6, ' ', true)))
            break;
        c = num1;
    }
    for (uint16_t n : list) {
        RoEntry e;
        const int st = lookUp(n, e);
        if (st != 0) {
            s->Close();
            return -1;
        }
        if (numbers) {
            if (!text.isEmpty())
                text += u',';
            text += QString::number(e.code);
        } else {
            text += MazoviaToWin(e.text.trimmed()) + Crlf;
        }
    }
    s->Close();
    return int(list.size());
}

}
