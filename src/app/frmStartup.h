#pragma once

#include <QDialog>
#include <QUrl>

#include <functional>

class QLabel;

// The About window: product name, build and the maker's two web pages.
// Frameless, fixed size, topmost, centred, no taskbar entry; destroyed when
// closed.
class frmStartup : public QDialog
{
    Q_OBJECT
public:
    // Opens a web page in the user's default browser without waiting.
    using UrlOpener = std::function<void(const QUrl&)>;

    // The maker's web server; both pages live on it.
    static const QString kMakerSite;
    static const QString kHomePagePath;
    static const QString kUpdatePagePath;

    // opener: how pages are opened; empty means the desktop's default browser.
    explicit frmStartup(QWidget* owner = nullptr, UrlOpener opener = {});
    ~frmStartup() override;

    void setUrlOpener(UrlOpener opener);

    void gotoHomepage();
    void updateViaWeb();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void openPage(const QString& path);

    UrlOpener m_opener;
    QLabel* m_build = nullptr;
    bool m_placed = false;
};
