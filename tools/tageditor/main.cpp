// ZOLV3ate, the tag editor.
int main() {
    return 0;
}
