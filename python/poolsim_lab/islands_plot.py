def experiment_figures(out):
    return []
