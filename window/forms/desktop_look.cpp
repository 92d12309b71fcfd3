#include "window/forms/desktop_look.h"

#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QString>
#include <QStyleFactory>

namespace tavo {

void InstallFontSubstitutions() {
  QFont::insertSubstitution(QString::fromUtf8(kProportionalGothic),
                            QString::fromUtf8(kProportionalGothicStandIn));
  QFont::insertSubstitution(QString::fromUtf8(kFixedGothic),
                            QString::fromUtf8(kFixedGothicStandIn));
}

void ApplyDesktopLook() {
  InstallFontSubstitutions();
  // A style the user asked for by name wins.
  if (!qEnvironmentVariableIsEmpty("QT_STYLE_OVERRIDE")) return;
  if (QStyle* style = QStyleFactory::create(QString::fromLatin1(kDesktopStyle))) {
    QApplication::setStyle(style);
  }
}

void NameProgramToTheDesktop(const std::string& deliverable) {
  const QString name = QString::fromStdString(deliverable);
  QCoreApplication::setApplicationName(name);
  QGuiApplication::setDesktopFileName(name);
  QGuiApplication::setWindowIcon(QIcon::fromTheme(name));
}

}  // namespace tavo
