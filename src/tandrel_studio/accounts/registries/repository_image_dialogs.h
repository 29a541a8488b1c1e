#pragma once

// The dialogs of the repository details sheet: the three confirmations
// (one image, one tag, the selected images), which only ask, and the tag
// editor, which replaces an image's tags with the whole new list in one
// request and closes with true once saved (a refused save stays in it under
// "Unable to update image tags: ").

#include "async/future.h"
#include "tandrel/account/tandrel_client.h"

#include <QString>
#include <QWidget>

#include <vector>

namespace tandrel::studio {

// "Delete Image": what the image's deletion takes with it (its tags).
async::Future<bool> askDeleteRepositoryImage(QWidget* context, const QString& repositoryReference,
                                             const ProjectRepositoryImage& image);
// "Delete Tag": only the tag reference goes.
async::Future<bool> askDeleteRepositoryTag(QWidget* context, const QString& repositoryReference, const QString& tag,
                                           const std::string& digest);
// "Delete Images": the first five references and how many more.
async::Future<bool> askDeleteRepositoryImages(QWidget* context, const QString& repositoryReference,
                                              const std::vector<ProjectRepositoryImage>& images);

// EditRepositoryImageTagsDialog: "Edit Tags" with the image reference.
async::Future<bool> showEditRepositoryImageTagsDialog(QWidget* context, Tandrel client, QString projectId,
                                                      std::string repositoryId, QString repositoryReference,
                                                      ProjectRepositoryImage image);

}  // namespace tandrel::studio
