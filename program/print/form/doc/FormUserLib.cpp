// RUNDLL2 and BROWSE of the form document's data manager: the user libraries of V5UserLib.h.
#include "FormDataManager.h"

#include "V5Errors.h"
#include "V5UserLib.h"

#include <OxBoxes.h>
#include <Oxutil.h>
#include <Q7CSystem.h>
#include <q7/codec.h>

#include <QCoreApplication>
#include <QLibrary>
#include <vector>

namespace q7form {

namespace {

// A name that stays within the folder it is joined to: not empty, no separator of either style,
// and neither of the two dot names.
bool isPlainName(const QString& Name)
{
    return !Name.isEmpty() && Name != QLatin1String(".") && Name != QLatin1String("..") &&
           !Name.contains(u'/') && !Name.contains(u'\\');
}

// Values as they cross to a user library; the texts live in the holder.
class ValueArray {
public:
    void Add(const v5::Variant& Value)
    {
        TV5Value v{};
        switch (Value.varType()) {
        case v5::varEmpty:
        case v5::varNull:
            v.Type = Value.varType();
            break;
        case v5::varSmallint:
        case v5::varInteger:
        case v5::varShortInt:
        case v5::varByte:
        case v5::varWord:
        case v5::varLongWord:
        case v5::varInt64:
            v.Type = Value.varType();
            v.Int64 = Value.toInt64();
            break;
        case v5::varSingle:
        case v5::varDouble:
        case v5::varDate:
            v.Type = Value.varType();
            v.Double = Value.toDouble();
            break;
        case v5::varCurrency:
            v.Type = v5::varCurrency;
            // Currency crosses as its raw integer and fromValue rebuilds it with fromRaw, so it
            // never passes through a double.
            v.Int64 = Value.toCurrency().raw();
            break;
        case v5::varBoolean:
            v.Type = v5::varBoolean;
            v.Int64 = Value.toBool() ? 1 : 0;
            break;
        case v5::varString:
            v.Type = v5::varString;
            // Only the text is stored here; v.Text stays null until Data(), because this list may
            // still move its elements as it grows.
            m_texts.push_back(q7::toCp1250(Value.toString()));
            break;
        default:
            // Arrays and anything else cross as empty values.
            v.Type = v5::varEmpty;
            break;
        }
        m_values.push_back(v);
    }
    // Text pointers are set last: the text list no longer moves.
    TV5Value* Data()
    {
        // t advances on strings alone and so pairs texts with values in order: for 7, "a", true,
        // "b" the values at 1 and 3 get texts 0 and 1. The pointers hold while this object lives
        // and no further Add is made; after an Add, Data() must be called again.
        size_t t = 0;
        for (TV5Value& v : m_values)
            if (v.Type == v5::varString)
                v.Text = m_texts[t++].constData();
        return m_values.data();
    }

private:
    std::vector<TV5Value> m_values;
    std::vector<QByteArray> m_texts;
};

v5::Variant fromValue(const TV5Value& V)
{
    // The library's type tag decides which member is read. Integers are cut to the width of their
    // type, so a varByte holding 300 comes back as 44. Texts are copied up to their terminating
    // zero, so the result outlives the library's memory. An unknown tag gives an empty value.
    switch (V.Type) {
    case v5::varNull: return v5::Variant::null();
    case v5::varSmallint: return v5::Variant::fromInt16(int16_t(V.Int64));
    case v5::varInteger: return v5::Variant::fromInt32(int32_t(V.Int64));
    case v5::varShortInt: return v5::Variant::fromInt8(int8_t(V.Int64));
    case v5::varByte: return v5::Variant::fromByte(uint8_t(V.Int64));
    case v5::varWord: return v5::Variant::fromWord(uint16_t(V.Int64));
    case v5::varLongWord: return v5::Variant::fromLongWord(uint32_t(V.Int64));
    case v5::varInt64: return v5::Variant::fromInt64(V.Int64);
    case v5::varSingle: return v5::Variant::fromSingle(float(V.Double));
    case v5::varDouble: return v5::Variant::fromDouble(V.Double);
    case v5::varDate: return v5::Variant::fromDate(V.Double);
    case v5::varCurrency: return v5::Variant::fromCurrency(q7::Currency::fromRaw(V.Int64));
    case v5::varBoolean: return v5::Variant::fromBool(V.Int64 != 0);
    case v5::varString: return v5::Variant::fromString(V.Text ? q7::fromCp1250(QByteArray(V.Text)) : QString());
    default: return v5::Variant();
    }
}

v5::Variant arrayOf(const TV5Value* Values, int32_t Count)
{
    QList<v5::Variant> items;
    // Null Values give an empty array, whatever Count says.
    for (int32_t i = 0; Values && i < Count; ++i)
        items.append(fromValue(Values[i]));
    return v5::Variant::fromArray(items, 0);
}

QString failureText(const QString& Procedure, const QString& Library, const QString& Message)
{
    return QStringLiteral("Funkcja '%1' z biblioteki '%2'\rspowodowała błąd.\r\r%3.").arg(Procedure, Library, Message);
}

// A user library loaded for one call; unloaded when it goes.
class UserLibrary {
public:
    ~UserLibrary()
    {
        // After this, the entries and any memory the library handed out must not be touched, so
        // callers copy and release results while this object lives.
        if (m_lib.isLoaded())
            m_lib.unload();
    }
    // The library and its entry, or false after the error box.
    bool Open(const QString& Path, const QString& Library, const QString& Procedure)
    {
        if (Path.isEmpty()) {
            ErrorBox(QStringLiteral("Niewłaściwa nazwa biblioteki: '%1'.").arg(Library));
            return false;
        }
        m_lib.setFileName(Path);
        if (!m_lib.load()) {
            ErrorBox(QStringLiteral("Niewłaściwa nazwa biblioteki: '%1'.").arg(Library) + QStringLiteral("\r\r") +
                     m_lib.errorString());
            return false;
        }
        // The order fixes the indexes used below: 0 the procedure, 1 the text release, 2 the value
        // release. All three must resolve, even for RunDll2, which releases no values. Entries are
        // appended, so Open is meant to be called once per object.
        for (const QString& name : {Procedure, QStringLiteral(V5USER_FREE_TEXT), QStringLiteral(V5USER_FREE_VALUES)}) {
            QFunctionPointer entry = m_lib.resolve(q7::toCp1250(name).constData());
            if (!entry) {
                ErrorBox(QStringLiteral("Niewłaściwa nazwa funkcji: '%1'.").arg(name));
                return false;
            }
            m_entries.push_back(entry);
        }
        return true;
    }
    // The cast is unchecked: F has to match the signature the library exports, and Open must have
    // returned true.
    template <typename F> F Entry() const { return reinterpret_cast<F>(m_entries[0]); }
    // The library's error text, released through the library.
    QString TakeText(char* Text) const
    {
        if (!Text)
            return QString();
        // Copied before the next line gives the buffer back to the library that allocated it.
        const QString text = q7::fromCp1250(QByteArray(Text));
        reinterpret_cast<TV5UserFreeText>(m_entries[1])(Text);
        return text;
    }
    void FreeValues(TV5Value* Values, int32_t Count) const
    {
        if (Values)
            reinterpret_cast<TV5UserFreeValues>(m_entries[2])(Values, Count);
    }

private:
    QLibrary m_lib;
    std::vector<QFunctionPointer> m_entries;
};

}

// An empty result means the name was refused; Open turns any empty path into its error box. A name
// carrying a folder is refused, so libraries come from the folders listed here alone.
QString TDataManager::LocateLibrary(const QString& Library) const
{
    const QString name = TrimCtrl(Library);
    if (!isPlainName(name))
        return QString();
    const QString file = SetFileExt(name, QStringLiteral("so"));
    // Checked again because the extension has changed the name; a file with nothing before the
    // extension is refused too.
    if (!isPlainName(file) || BareFileName(file).isEmpty())
        return QString();
    QStringList folders;
    // The company's folder is listed ahead of the program's own and is left out when blank.
    if (const QString company = TrimCtrl(CompanyFolder()); !company.isEmpty())
        folders << company;
    // applicationDirPath needs an application object.
    if (QCoreApplication::instance())
        folders << QCoreApplication::applicationDirPath();
    return FindFileInDirs(file, folders);
}

QString TDataManager::BrowseFileName(const QString& FileName) const
{
    const QString file = TrimCtrl(FileName);
    // Cuts after the last separator of either style: in "A/B\x.dbf" they stand at 1 and 3, so the
    // name starts at 4 and is "x.dbf". With no separator both searches give -1 and the whole text
    // is kept. The folder the caller gave is dropped.
    const QString name = file.mid(std::max(file.lastIndexOf(u'/'), file.lastIndexOf(u'\\')) + 1);
    if (!isPlainName(name))
        return QString();
    const QString company = TrimCtrl(CompanyFolder());
    // Without a company folder, the user's data folder takes its place.
    const QString base = company.isEmpty() ? UserDataFolder() : company;
    return JoinPath({base, QStringLiteral("Bazy"), name});
}

bool TDataManager::RunDll2(const QString& Library, const QString& Procedure)
{
    // Declared first, so it is destroyed last and the library stays loaded while the locals below
    // are still in use.
    UserLibrary lib;
    if (!lib.Open(LocateLibrary(Library), Library, Procedure))
        return false;

    std::vector<QByteArray> names;
    std::vector<const char*> namePointers;
    ValueArray values;
    // The two member lists run in parallel: each parameter name needs a value at the same index.
    for (int i = 0; i < m_paramNames.size(); ++i) {
        names.push_back(q7::toCp1250(m_paramNames.at(i)));
        values.Add(m_paramValues.at(i));
    }
    // Pointers are gathered in a second pass, once names has its final size.
    for (const QByteArray& n : names)
        namePointers.push_back(n.constData());
    const QByteArray company = q7::toCp1250(CompanyFolder());
    char* error = nullptr;
    const uint8_t ok = lib.Entry<TV5RunDll2Entry>()(company.constData(), int32_t(names.size()), namePointers.data(),
                                                     values.Data(), &error);
    // Taken on success as well, so the library's text is released in either case.
    const QString message = lib.TakeText(error);
    if (ok)
        return true;
    // The pointer is tested, not the message, so an empty text still brings up the box; a failure
    // without any text returns false silently.
    if (error)
        ErrorBox(failureText(Procedure, Library, message));
    return false;
}

bool TDataManager::Browse(const QString& FileName, const QString& Library, const QString& Procedure)
{
    UserLibrary lib;
    if (!lib.Open(LocateLibrary(Library), Library, Procedure))
        return false;
    const QString file = BrowseFileName(FileName);
    if (file.isEmpty())
        return false;
    // The earlier result is dropped before the call, so a failed browse does not leave old rows
    // behind. Refusals above this point keep it.
    m_browseNames = v5::Variant();
    m_browseValues = v5::Variant();

    const QByteArray path = q7::toCp1250(file);
    int32_t count = 0;
    TV5Value* names = nullptr;
    TV5Value* values = nullptr;
    char* error = nullptr;
    const uint8_t ok = lib.Entry<TV5BrowseEntry>()(path.constData(), &count, &names, &values, &error);
    // The arrays are converted, and their texts copied, before FreeValues below gives them back.
    // With a count of 0 or less both results stay empty.
    if (count > 0) {
        if (names)
            m_browseNames = arrayOf(names, count);
        if (values)
            m_browseValues = arrayOf(values, count);
    }
    lib.FreeValues(names, count);
    lib.FreeValues(values, count);
    // Values and text are all released before the throw, so the exception leaves nothing of the
    // library's allocated. Unlike in RunDll2, an error text counts as a failure even when ok is
    // set.
    const QString message = lib.TakeText(error);
    // The library's failure reaches the formula that called it.
    if (error)
        throw v5::EV5Error(failureText(Procedure, Library, message));
    return ok != 0;
}

}
