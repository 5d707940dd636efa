// Catches the URLs a program opens: registered with
// QDesktopServices::setUrlHandler for a scheme while it lives.
#pragma once

#include <QObject>
#include <QUrl>

#include <QList>
#include <QString>

namespace havlorn::test {

class UrlRecorder : public QObject {
    Q_OBJECT

  public:
    explicit UrlRecorder(const QString& scheme);
    ~UrlRecorder() override;

    const QList<QUrl>& urls() const { return urls_; }

  public Q_SLOTS:
    void open(const QUrl& url);

  private:
    QString scheme_;
    QList<QUrl> urls_;
};

} // namespace havlorn::test
