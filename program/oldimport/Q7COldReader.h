#pragma once
// Turns an estimate of the DOS-era program (its ".DAT" record file and ".PG" title page) into
// a new estimate document. The old files are only read; the reader processes no events.
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>

class TQ7Data;
class TQ7Node;
class TQ7TopNode;
class TQ7DatNode;
class TRmsCache;
namespace oldest { class TWorkFile; }

class TQ7COldReader {
public:
    explicit TQ7COldReader(TQ7Data* data) : Data(data) {}
    // Reads the whole old estimate into the document; q7::Exception when the file cannot be
    // opened (the text says why; shown once by the caller, nothing is shown before) or a
    // position holds what cannot be taken (the text names the chapter and position);
    // EEstimateDeclined when the user chose not to read a damaged file from a mended copy.
    void LoadFromFile(const QString& fileName);

    TQ7Data* Data;   // not owned

private:
    void ReadTitlePage(const QString& fileName);
    void ReadChapter(const QString& path, int32_t rec, const uint8_t* node, TQ7Node* parent, int depth);
    void ReadPosition(int32_t rec, const uint8_t* node, TQ7TopNode* chapter);
    void ReadCoefsAndCharges(int32_t rec, const uint8_t* node, TQ7Node* target);
    void ReadInputList(int32_t ref, TQ7DatNode* position);
    // A value the estimate file could not keep (one it would refuse when opened again), read as
    // 0: noted with the node it belongs to, and asked about once the whole file is read.
    void Damaged(const QString& message, const TQ7Node* node);

    oldest::TWorkFile* m_wf = nullptr;
    QStringList m_damaged;
    int m_bufferSize = 32000;
    QSet<int32_t> m_visited;   // node records already taken: a cycle is not followed twice
};

// The local inputs of the old estimate's chain, read into the document's input cache.
class TQ7CLocals_ {
public:
    // False for a broken chain (reported; the file is not mended). A price no amount holds is
    // noted in damaged and read as 0.
    bool ReadChain(oldest::TWorkFile& wf, TRmsCache& cache, QStringList& damaged);

private:
    void ReadOne(oldest::TWorkFile& wf, TRmsCache& cache, int32_t rec, QStringList& damaged);
    bool m_duplicateShown = false;
};

// The size of the measurement-text buffer: "Rozmiar bufora edycji", 32000 when it is no
// number, kept within 1 KB to 1 MB.
int OldReaderBufferSize();
