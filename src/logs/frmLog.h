#pragma once

#include "TerminalWindow.h"

#include <QElapsedTimer>
#include <QStringList>

class GeneralLogModel;
class LogGridModel;
class ManagementLogModel;
class QCheckBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QPushButton;
class QTableView;
class TermCtl;
class UiServices;

/// The log window: lists the terminal's general or management log in three
/// stacked grids, empties either log, shows the photo of a general log
/// record and sets the terminal's general-log search range.
///
/// Every command is one terminal conversation (TerminalWindow::run): while
/// one runs anywhere in the program, the window's commands do nothing and
/// its Exit button and close box say to wait.
class frmLog final : public TerminalWindow
{
    Q_OBJECT
public:
    /// Records per grid of a general log read.
    static constexpr qint32 GridSegmentSize = 30000;

    enum class Layout
    {
        General,
        Management
    };

    /// `machineNumber`: the main window's machine number when the window is
    /// opened; the window keeps its copy.
    frmLog(TermCtl& terminal, UiServices& ui, qint32 machineNumber, QWidget* parent = nullptr);
    ~frmLog() override;

    /// Header texts of the layout last built; element 0 is empty.
    const QStringList& gstrLogItem() const { return m_logItems; }

    /// Empties the three grids and builds the layout's header, widths and
    /// alignment; gridSLogData 4800 twips high, the two others 0 high under it.
    /// `daigongHeader` names column 6 of the general layout.
    void ResetLogGrids(Layout layout, const QString& daigongHeader = {});

private:
    void buildControls();
    void Form_Load();
    void placeGrids(int heightTwips, int shownGrids);
    void nameGrids(Layout layout);
    void configureGrid(QTableView* grid, LogGridModel* model, Layout layout, bool headerRow);
    void setGridsUpdating(bool updating);
    void setCommandsEnabled(bool enabled);
    void repaintNow();
    /// "Total : " and the record number; not more often than a few dozen
    /// times a second unless `final`.
    void showTotal(qint64 i, bool final);
    int twipsX(int twips) const;
    int twipsY(int twips) const;

    void chkReadMark_Click();
    /// What a read's fetches listed: the number of records, and the error
    /// of a fetch that failed rather than finding the log's end.
    struct Listed
    {
        qint64 count = 0;
        QString failure;
    };
    /// Runs a log read as one command ("Waiting...", the bracket, the busy
    /// pointer), with the window's commands off and the grids reset for
    /// `layout`: `read` asks the terminal for the log, "Getting..." (or
    /// "Getting ..."), `list` fetches its records into the grids; then the
    /// read mark moves over the records listed (`success`) and, with "and
    /// Delete ", the log is emptied when every record it holds was listed.
    void runRead(Layout layout, bool all, bool (TermCtl::*read)(qint32),
                 const std::function<Listed(qint32 machine)>& list, const QString& success,
                 const QString& daigongHeader = {});
    /// The failure of the fetch that just returned false; empty at the log's end.
    QString fetchFailure();
    void readGeneralLog(bool all);
    void readManagementLog(bool all);
    void cmdGLogSearchRange_Click();
    void followPhotoRow();
    void gridSLogData_Click(int gridRow);
    void showPhoto(int gridRow);
    void emptyLog(bool general);
    /// The read's result text: `success` once the records listed are marked
    /// read on the terminal, the error's name otherwise.
    QString readResult(const QString& success, const QString& fetchFailure);
    /// After a read with "and Delete ": empties the log when the read listed
    /// every record it holds; otherwise (or when emptying fails) says why.
    QString emptyIfAllListed(bool general, qint64 listed, const QString& fetchFailure);

    QMetaObject::Connection m_photoRowFollowed;
    bool m_generalLogShown = false;
    qint32 m_lastPhotoRow = -1;
    QString m_photoFilePath;
    QStringList m_logItems;
    QElapsedTimer m_sinceTotal;

    GeneralLogModel* m_generalModels[3];
    ManagementLogModel* m_managementModel;

    QLabel* lblEnrollData;
    QLabel* LabelTotal;
    QTableView* gridSLogData;
    QTableView* gridSLogData1;
    QTableView* gridSLogData2;
    QLabel* imgGlogPhoto;
    QCheckBox* chkReadMark;
    QCheckBox* chkAndDelete;
    QCheckBox* chkShowGLogPhoto;
    QGroupBox* Frame1;
    QCheckBox* chkUseSearchRange;
    QLabel* lblStartTime;
    QDateEdit* dtGLogSearchStartTime;
    QLabel* lblEndTime;
    QDateEdit* dtGLogSearchEndTime;
    QPushButton* cmdGLogSearchRange;
    QPushButton* cmdSLogData;
    QPushButton* cmdAllSLogData;
    QPushButton* cmdEmptySLog;
    QPushButton* cmdGlogData;
    QPushButton* cmdAllGLogData;
    QPushButton* cmdEmptyGLog;
};
