/*
 * Plain accessors: setFileInfo() replaces the stored pointer without deleting the one before it.
 */
#include "project.h"

void Project::setFileInfo(FileInfo* info)
{
    fileInfo = info;
}

FileInfo* Project::getFileInfo()
{
    return fileInfo;
}

void Project::setProjectName(QString name)
{
    projectName = name;
}

QString Project::getProjectName()
{
    return projectName;
}
