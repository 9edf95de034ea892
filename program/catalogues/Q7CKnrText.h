#pragma once
// Catalogue descriptions: the plain DOS text of a catalogue (topics, links, directives)
// turned into the HTML page that the table chooser shows and the catalogue file embeds.
#include <QByteArray>
#include <QString>

// The page's name for a designation: the part before its first "." plus ".html"; empty when
// the designation could name a file outside its folder ("/", "\" or "..") or names nothing.
// Saving, the "TX" button and the catalogue files all name the page through this.
QString CatalogueDescriptionName(const QString& designation);

// The page for the Mazovia text of the catalogue called name (its title and heading).
// The foot is the program's page footer; footerAddress is the maker's address it links
// (CatalogueTextToHtml passes "HomePageUrl"); empty leaves the link out.
QString CatalogueTextPage(const QString& name, const QByteArray& text,
                          const QString& footerAddress = QString());

// Reads "<txtDir>/<name>.TXT" (letter case of the file name ignored), saves the page as
// "<catalogueDir>/Opisy/<name>.html" and gives its text; "<HTML></HTML>" when there is no
// text, the designation is refused, or the page could not be made. A failed save is
// reported and the page still given.
QString CatalogueTextToHtml(const QString& designation, const QString& txtDir,
                            const QString& catalogueDir);
// The same for a catalogue whose text file is named textName (a library's catalogue: its
// symbol); the page keeps the designation's name.
QString CatalogueTextToHtml(const QString& designation, const QString& textName, const QString& txtDir,
                            const QString& catalogueDir);
// The same with the folder "Folder bazy TXT" and the catalogue data folder.
QString CatalogueTextToHtml(const QString& designation);
QString CatalogueTextToHtml(const QString& designation, const QString& textName);

// The folder of the main database as the catalogues see it: the setting "Folder bazy
// KATALOGI", else the user's data folder where the program makes its database.
QString CatalogueDataFolder();
// Its (or another such folder's) "Opisy" subfolder, where the description pages are kept.
QString DescriptionFolderOf(const QString& catalogueDir);
QString CatalogueDescriptionFolder();
