// Backup kinds and backup names of files that the copy tool replaces.
#pragma once

enum backup_type { backup_none, backup_simple, backup_existing, backup_numbered };
