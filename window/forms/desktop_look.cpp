/*
 * Sets application-wide state: the fallback faces for two fonts, the widget style, and the name
 * and icon of the program. The substitutions go in before the style is decided, so they hold even
 * when the user's own style is kept.
 */
#include "window/forms/desktop_look.h"

#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QString>
#include <QStringList>
#include <QStyleFactory>

namespace tavo {

void InstallFontSubstitutions() {
  const auto faces = [](const char* english, const char* standIn) {
    return QStringList{QString::fromUtf8(english), QString::fromUtf8(standIn),
                       QString::fromUtf8(kJapaneseInterfaceFont)};
  };
  // insertSubstitutions adds to a list that already exists, so clearing it first leaves just these
  // three faces in this order.
  QFont::removeSubstitutions(QString::fromUtf8(kProportionalGothic));
  QFont::removeSubstitutions(QString::fromUtf8(kFixedGothic));
  QFont::insertSubstitutions(QString::fromUtf8(kProportionalGothic),
                             faces(kProportionalGothicEnglish, kProportionalGothicStandIn));
  QFont::insertSubstitutions(QString::fromUtf8(kFixedGothic),
                             faces(kFixedGothicEnglish, kFixedGothicStandIn));
}

void ApplyDesktopLook() {
  InstallFontSubstitutions();
  // A style the user asked for by name wins.
  if (!qEnvironmentVariableIsEmpty("QT_STYLE_OVERRIDE")) return;
  // create gives null for a style that Qt does not have, and the current style then stays.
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
