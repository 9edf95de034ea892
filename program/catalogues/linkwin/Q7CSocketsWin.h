#pragma once
// "Bazy katalogów": the catalogue sources of the socket table, one grid row per filled slot
// (number; name, vendor, version and library path), docked in the settings window.
#include "Q7CSockets.h"

#include <QWidget>

class QTableWidget;
class TFQ7CConfig;

class TFQ7CSockets : public QWidget {
public:
    explicit TFQ7CSockets(TQ7Sockets& sockets, QWidget* parent = nullptr);

    QTableWidget* Grid() const { return m_grid; }
    // Rebuilds the rows from the table (also on every show: the start-up check may have
    // changed versions).
    void Refresh();
    // The text of a socket's description cell.
    static QString Description(const TQ7Socket& socket);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Column 1 takes the rest of the width; each row the height of its wrapped text.
    void FitRows();

    TQ7Sockets& m_sockets;
    QTableWidget* m_grid;
};

// Lets the settings window dock the list for the catalogue-library setting.
void InstallSocketsPanel(TFQ7CConfig& window);
