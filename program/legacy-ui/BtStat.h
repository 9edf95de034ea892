#pragma once
// The modeless window that shows how far a rebuild of a record file has got.
#include <QDialog>
#include <QElapsedTimer>

class QLabel;

class TV5BtStat : public QDialog {
public:
    explicit TV5BtStat(QWidget* parent = nullptr);

    QLabel* LBtName;
    QLabel* LBtKey;
    QLabel* LBtRec;
    QLabel* FBtName;
    QLabel* FBtKey;
    QLabel* FBtRec;

    // Shows the numbers; the window is repainted at most every RepaintMs so that a fast
    // rebuild is not slowed down by painting.
    void setProgress(int keyNr, int first, int second);
    static constexpr int RepaintMs = 100;
    int repaints() const { return m_repaints; }

private:
    QElapsedTimer m_sincePaint;
    int m_repaints = 0;
};

// The one window while a rebuild runs.
void ShowRebuildStatus(const QString& name);
void UpdateRebuildStatus(TV5BtStat* form, int keyNr, int first, int second);
void HideRebuildStatus();
TV5BtStat* RebuildStatusForm();
