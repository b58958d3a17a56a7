// The ZOLV.Shared library: core services, playlists, sound engine, dialogs and skins.
