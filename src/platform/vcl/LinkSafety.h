#pragma once

#include <QString>

namespace tessaly {

// Why writing to `path` could be steered by another user: a symbolic link on
// the way (the file itself or a folder above it) that sits in a folder anyone
// may write to with the sticky bit set (/tmp, say) and belongs neither to the
// user nor to that folder's owner. Such a link may have been planted to make
// the user overwrite a file of their own; the kernel refuses to follow it
// when protected_symlinks is on, and so does every file this program writes,
// whatever that setting. Empty when nothing is in the way.
QString UnsafeLinkProblem(const QString& path);

} // namespace tessaly
