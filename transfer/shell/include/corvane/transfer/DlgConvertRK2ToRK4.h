// The older-model conversion dialog: the user picks an RK2 parameter file
// (*.par) and the name of the RK4 parameter file (*.hxp) to make from it.
// Convert checks that both are set, stores them in the two paths it was
// given (the main frame's conversion paths) and ends with Accepted; the
// frame's command converts. Close and Escape leave the paths as they were.
// The paths can be set only through the browse buttons. GUI thread only.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace corvane::transfer {

class CDlgConvertRK2ToRK4 : public QDialog
{
    Q_OBJECT

public:
    enum : int {
        IdDialog = 200,
        IdSourceEdit = 1082,
        IdTargetEdit = 1084,
        IdSourceLabel = 1336,
        IdTargetLabel = 1335,
        IdBrowseSource = 1077,
        IdBrowseTarget = 1080,
        IdOk = 1,
        IdCancel = 2,
    };

    CDlgConvertRK2ToRK4(QString &sourcePath, QString &targetPath, QWidget *parent = nullptr);

    void ApplyLanguage();
    void OnBrowseSource();
    void OnBrowseTarget();
    void OnConvert();

    QString SourcePath() const { return m_strSource; }
    QString TargetPath() const { return m_strTarget; }
    QLineEdit *SourceEdit() const { return m_pSource; }
    QLineEdit *TargetEdit() const { return m_pTarget; }
    QPushButton *ConvertButton() const { return m_pConvert; }
    QPushButton *CloseButton() const { return m_pClose; }

private:
    QString &m_outSource;
    QString &m_outTarget;
    QString m_strSource;
    QString m_strTarget;
    QLabel *m_pSourceLabel = nullptr;
    QLabel *m_pTargetLabel = nullptr;
    QLineEdit *m_pSource = nullptr;
    QLineEdit *m_pTarget = nullptr;
    QPushButton *m_pBrowseSource = nullptr;
    QPushButton *m_pBrowseTarget = nullptr;
    QPushButton *m_pConvert = nullptr;
    QPushButton *m_pClose = nullptr;
};

} // namespace corvane::transfer
