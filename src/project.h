/*
 * Holds a project's name and a FileInfo pointer, null until set, which it never deletes.
 */
#ifndef PROJECT_H
#define PROJECT_H

#include <QString>

class FileInfo;

class Project
{
public:
    void setFileInfo(FileInfo* info);
    FileInfo* getFileInfo();
    void setProjectName(QString name);
    QString getProjectName();

private:
    FileInfo* fileInfo = nullptr;
    QString projectName;
};

#endif // PROJECT_H
