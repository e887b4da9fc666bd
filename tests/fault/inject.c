/* Placeholder while the injector is written. */
int corvale_inject_placeholder;
