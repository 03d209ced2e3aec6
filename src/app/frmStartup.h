#pragma once

#include <QDialog>

// The About window.
class frmStartup : public QDialog
{
    Q_OBJECT
public:
    explicit frmStartup(QWidget* owner = nullptr);
    ~frmStartup() override;
};
