// The file-type icon library: resources only (the map and the pictures, compiled in by the build).
