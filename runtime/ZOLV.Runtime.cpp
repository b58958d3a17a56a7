// The ZOLV.Runtime library: foundation, control library, audio file information and tags.
