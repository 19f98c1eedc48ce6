// sheetcalc: completes a character sheet. (Being built.)
int main() {
    return 0;
}
