// Placeholder entry point until the filter driver lands.
int main() { return 0; }
