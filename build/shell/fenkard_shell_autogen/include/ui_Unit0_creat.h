/********************************************************************************
** Form generated from reading UI file 'Unit0_creat.ui'
**
** Created by: Qt User Interface Compiler version 6.4.2
**
** WARNING! All changes made in this file will be lost when recompiling UI file!
********************************************************************************/

#ifndef UI_UNIT0_CREAT_H
#define UI_UNIT0_CREAT_H

#include <QtCore/QVariant>
#include <QtGui/QIcon>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QWidget>

// Builds the database set-up window's child widgets and gives them their texts. setupUi creates
// and names the widgets first, then has retranslateUi set the visible strings, and connects slots
// by name last, because that step looks the children up. The widget pointers are unset until
// setupUi has run, so retranslateUi must not be called before it. The children belong to the
// window passed in, which deletes them.
QT_BEGIN_NAMESPACE

class Ui_TForm1
{
public:
    QLabel *Label55;
    QLabel *Label11;
    QPushButton *Button1;
    QPushButton *Button3;
    QLabel *Label1;
    QLabel *Label2;
    QLabel *Label3;
    QLabel *Label4;
    QLabel *Label5;
    QLabel *Label77;
    QLabel *Label9;

    // Meant to run once per window: a second call would create a second set of children over the
    // first and leave the pointers on the new set. No layout is used, so each rectangle is in the
    // window's own coordinates and stays put when the window is resized.
    void setupUi(QWidget *TForm1)
    {
        if (TForm1->objectName().isEmpty())
            TForm1->setObjectName("TForm1");
        TForm1->resize(442, 251);
        QFont font;
        // Set on the window so that children without a font of their own inherit it; Qt picks a
        // substitute when the family is not installed.
        font.setFamilies({QString::fromUtf8("MS Sans Serif")});
        font.setPointSize(8);
        TForm1->setFont(font);
        QIcon icon;
        icon.addFile(QString::fromUtf8(":/icons/fenkard-setup.png"), QSize(), QIcon::Normal, QIcon::Off);
        TForm1->setWindowIcon(icon);
        Label55 = new QLabel(TForm1);
        Label55->setObjectName("Label55");
        Label55->setGeometry(QRect(8, 16, 271, 24));
        QFont font1;
        font1.setFamilies({QString::fromUtf8("MS Sans Serif")});
        font1.setPointSize(16);
        Label55->setFont(font1);
        Label55->setAutoFillBackground(true);
        Label55->setTextFormat(Qt::PlainText);
        Label55->setAlignment(Qt::AlignLeading|Qt::AlignLeft|Qt::AlignTop);
        // With wrapping off, text wider than the 271 pixels is cut, so a longer translation needs
        // a wider rectangle.
        Label55->setWordWrap(false);
        Label11 = new QLabel(TForm1);
        Label11->setObjectName("Label11");
        Label11->setGeometry(QRect(72, 48, 41, 13));
        Label11->setAutoFillBackground(true);
        Label11->setTextFormat(Qt::PlainText);
        Label11->setAlignment(Qt::AlignLeading|Qt::AlignLeft|Qt::AlignTop);
        Label11->setWordWrap(false);
        Button1 = new QPushButton(TForm1);
        Button1->setObjectName("Button1");
        Button1->setGeometry(QRect(72, 72, 75, 25));
        Button1->setToolTipDuration(2500);
        Button3 = new QPushButton(TForm1);
        Button3->setObjectName("Button3");
        Button3->setGeometry(QRect(272, 72, 99, 25));
        Label1 = new QLabel(TForm1);
        Label1->setObjectName("Label1");
        // The numbered labels stand 16 pixels apart and are 13 high, which leaves a gap of 3: this
        // one starts at 112 and ends before 125, the next starts at 128.
        Label1->setGeometry(QRect(16, 112, 9, 13));
        Label1->setAutoFillBackground(true);
        Label1->setTextFormat(Qt::PlainText);
        Label1->setAlignment(Qt::AlignLeading|Qt::AlignLeft|Qt::AlignTop);
        Label1->setWordWrap(false);
        Label2 = new QLabel(TForm1);
        Label2->setObjectName("Label2");
        Label2->setGeometry(QRect(16, 128, 9, 13));
        Label2->setAutoFillBackground(true);
        Label2->setTextFormat(Qt::PlainText);
        Label2->setAlignment(Qt::AlignLeading|Qt::AlignLeft|Qt::AlignTop);
        Label2->setWordWrap(false);
        Label3 = new QLabel(TForm1);
        Label3->setObjectName("Label3");
        Label3->setGeometry(QRect(16, 144, 9, 13));
        Label3->setAutoFillBackground(true);
        Label3->setTextFormat(Qt::PlainText);
        Label3->setAlignment(Qt::AlignLeading|Qt::AlignLeft|Qt::AlignTop);
        Label3->setWordWrap(false);
        Label4 = new QLabel(TForm1);
        Label4->setObjectName("Label4");
        Label4->setGeometry(QRect(16, 160, 9, 13));
        Label4->setAutoFillBackground(true);
        Label4->setTextFormat(Qt::PlainText);
        Label4->setAlignment(Qt::AlignLeading|Qt::AlignLeft|Qt::AlignTop);
        Label4->setWordWrap(false);
        Label5 = new QLabel(TForm1);
        Label5->setObjectName("Label5");
        Label5->setGeometry(QRect(16, 176, 9, 13));
        Label5->setAutoFillBackground(true);
        Label5->setTextFormat(Qt::PlainText);
        Label5->setAlignment(Qt::AlignLeading|Qt::AlignLeft|Qt::AlignTop);
        Label5->setWordWrap(false);
        Label77 = new QLabel(TForm1);
        Label77->setObjectName("Label77");
        Label77->setGeometry(QRect(264, 136, 115, 13));
        Label77->setAutoFillBackground(true);
        Label77->setTextFormat(Qt::PlainText);
        Label77->setAlignment(Qt::AlignLeading|Qt::AlignLeft|Qt::AlignTop);
        Label77->setWordWrap(false);
        Label9 = new QLabel(TForm1);
        Label9->setObjectName("Label9");
        // Sits 3 pixels below the end of Label77 (136 + 13 = 149), because the two labels carry
        // one sentence split over two lines.
        Label9->setGeometry(QRect(264, 152, 113, 13));
        Label9->setAutoFillBackground(true);
        Label9->setTextFormat(Qt::PlainText);
        Label9->setAlignment(Qt::AlignLeading|Qt::AlignLeft|Qt::AlignTop);
        Label9->setWordWrap(false);
        QWidget::setTabOrder(Button1, Button3);

        retranslateUi(TForm1);

        // Connects slots of the window named like on_Button1_clicked to the signal of the child
        // with that object name. Renaming a widget breaks such a connection without a compile
        // error.
        QMetaObject::connectSlotsByName(TForm1);
    } // setupUi

    // Sets texts only, so it can be called again after a language change. Each lookup goes by the
    // context "TForm1" and the exact source text, spaces included, and falls back on the source
    // text when there is no translation.
    void retranslateUi(QWidget *TForm1)
    {
        // The octal escapes are UTF-8 bytes: \303\241 is C3 A1, the letter á.
        TForm1->setWindowTitle(QCoreApplication::translate("TForm1", "                          Tekvar Sz\303\241mit\303\241stechnika", nullptr));
        Label55->setText(QCoreApplication::translate("TForm1", "Fenkard  adatb\303\241zis l\303\251trehoz\303\241sa ", nullptr));
        Label11->setText(QCoreApplication::translate("TForm1", "Ralvo Bt", nullptr));
#if QT_CONFIG(tooltip)
        Button1->setToolTip(QCoreApplication::translate("TForm1", "A kezd\303\266 adatb\303\241zis l\303\251trehoz\303\241sa", nullptr));
#endif // QT_CONFIG(tooltip)
        Button1->setText(QCoreApplication::translate("TForm1", "L\303\251trehoz", nullptr));
        Button3->setText(QCoreApplication::translate("TForm1", "Adatb\303\241sis t\303\266rl\303\251se", nullptr));
        Label1->setText(QCoreApplication::translate("TForm1", "1.", nullptr));
        Label2->setText(QCoreApplication::translate("TForm1", "2.", nullptr));
        Label3->setText(QCoreApplication::translate("TForm1", "3.", nullptr));
        Label4->setText(QCoreApplication::translate("TForm1", "4.", nullptr));
        Label5->setText(QCoreApplication::translate("TForm1", "5.", nullptr));
        Label77->setText(QCoreApplication::translate("TForm1", "T\303\266rl\303\251s ut\303\241n az adatokat ", nullptr));
        Label9->setText(QCoreApplication::translate("TForm1", " nem lehet vissza\303\241llitani!", nullptr));
    } // retranslateUi

};

namespace Ui {
    // Adds nothing to its base; the namespace lets a window class also called TForm1 use it
    // without a name clash.
    class TForm1: public Ui_TForm1 {};
} // namespace Ui

QT_END_NAMESPACE

#endif // UI_UNIT0_CREAT_H
