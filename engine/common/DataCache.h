#pragma once
// The data part of one other form file, kept while the file stays unchanged, for formulas
// that read fields of another form.
#include "DataStruct.h"

#include <QString>
#include <memory>

namespace v5 {

class TDataCache {
public:
    TDataCache();

    // Loads the file's data part unless it is the file cached and unchanged since. Never
    // raises: a file that cannot be read leaves the cache empty.
    void LoadFile(const QString& FileName);
    void Clear();
    TDataField* FindField(const QString& Name) const { return m_data->FindField(Name); }

    const QString& FileName() const { return m_fileName; }
    double FileTime() const { return m_fileTime; }
    const TDataStruct& Data() const { return *m_data; }
    // The cached data part. A reload or Clear puts a new one in its place, so a holder of
    // this pointer (a foreign field being computed whose formula reads yet another form)
    // keeps its fields alive.
    std::shared_ptr<TDataStruct> DataPtr() const { return m_data; }
    // How many times a file was read.
    int LoadCount() const { return m_loads; }

private:
    QString m_fileName;
    double m_fileTime = 0;
    std::shared_ptr<TDataStruct> m_data;
    int m_loads = 0;
};

}
